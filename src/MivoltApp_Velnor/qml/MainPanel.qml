import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Mivolt
import MivoltApp.Velnor

// The main panel: the permission list while a permission is missing, else the source pickers;
// below either, a divider and "Quit App". On a rounded material background.
Item {
    id: panel
    objectName: "mainPanel"
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Recording sources")

    // Bumped by the permission list when a camera or microphone request finishes; reading it
    // in isAuthorized makes every bump read the four statuses again.
    property int refreshUI: 0

    // The drawn shape, which the panel's window takes clicks in.
    readonly property real cornerRadius: 32
    // Long device names are cut short rather than widen the panel past this.
    readonly property real maximumContentWidth: 340

    readonly property bool isAuthorized: refreshUI >= 0 && readAuthorization()

    // Where there is no camera (or no microphone) at all, there is nothing to allow: its row
    // says so, and the pickers come without it (they say "No camera", and a start names what
    // is missing).
    readonly property bool hasCameras: cameraList.wrappedValue.length > 0
    readonly property bool hasMicrophones: microphoneList.wrappedValue.length > 0
    MVSources {
        id: cameraList
        kind: MVSources.Cameras
        includeDeskView: false
    }
    MVSources {
        id: microphoneList
        kind: MVSources.Microphones
    }

    // The statuses are read in this order, and reading stops at the first one missing.
    function readAuthorization() {
        return MVAuthorizationStatus.screenRecording()
            && MVAuthorizationStatus.accessibilityControl()
            && (!hasCameras
                || MVAuthorizationStatus.camera() === MVAuthorizationStatus.Authorized)
            && (!hasMicrophones
                || MVAuthorizationStatus.microphone() === MVAuthorizationStatus.Authorized);
    }

    function bumpRefreshUI() {
        refreshUI += 1;
    }

    implicitWidth: Math.max(300, Math.min(column.implicitWidth, maximumContentWidth))
                   + 2 * Theme.padding
    implicitHeight: column.implicitHeight + 2 * Theme.padding

    Item {
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: panel.width
                height: panel.height
                radius: panel.cornerRadius
            }
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.material
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: Theme.padding
            spacing: 12

            Loader {
                objectName: "face"
                Layout.fillWidth: true
                sourceComponent: panel.isAuthorized ? pickers : authorization
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }

            QuitButtonStyle {
                objectName: "quitButton"
                Accessible.name: qsTr("Quit App")
                contentItem: Text {
                    text: qsTr("Quit App")
                    font: Theme.headline
                    color: Theme.primary
                    horizontalAlignment: Text.AlignHCenter
                }
                onClicked: ProcessExit.exit(0)
            }
        }
    }

    Component {
        id: pickers
        MainPickersView {
            objectName: "pickers"
            cameras: MVSources {
                kind: MVSources.Cameras
                includeDeskView: false
            }
            microphones: MVSources {
                kind: MVSources.Microphones
            }
            viewModel: AppViewModel
        }
    }

    Component {
        id: authorization
        MainAuthorizationView {
            objectName: "authorization"
            refreshUI: panel.refreshUI
            bumpRefreshUI: panel.bumpRefreshUI
            hasCameras: panel.hasCameras
            hasMicrophones: panel.hasMicrophones
        }
    }
}
