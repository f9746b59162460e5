import QtQuick
import Qt5Compat.GraphicalEffects
import Mivolt
import MivoltApp.Velnor

// The live picture of the selected camera, mirrored, as a 200-point disc. With no camera there
// is nothing to see.
Item {
    id: panel
    objectName: "cameraPreviewPanel"
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Camera preview")

    property var viewModel: AppViewModel
    property bool mirror: true
    // The disc, which the panel's window takes clicks in; none at all while it shows nothing.
    readonly property real cornerRadius: width / 2
    readonly property bool showsNothing: !viewModel.selectedCamera
                                         || !viewModel.isSelectedCameraAvailable

    implicitWidth: 200
    implicitHeight: 200

    MVCameraPreview {
        objectName: "preview"
        anchors.fill: parent
        camera: panel.viewModel.selectedCamera
        mirror: panel.mirror
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: panel.width
                height: panel.height
                radius: width / 2
            }
        }
    }
}
