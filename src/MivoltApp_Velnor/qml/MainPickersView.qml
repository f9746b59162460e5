import QtQuick
import QtQuick.Layouts
import Qt.labs.platform as Platform
import Mivolt
import MivoltApp.Velnor

// The main panel's face once every permission is granted: the display that will be recorded,
// menus for the camera and the microphone, and the start/stop button. The choices live in the
// view model.
ColumnLayout {
    id: view

    required property MVSources cameras
    required property MVSources microphones
    property var viewModel: AppViewModel

    readonly property var display: viewModel.selectedDisplay
    readonly property var camera: viewModel.selectedCamera
    readonly property var microphone: viewModel.selectedMicrophone

    spacing: Theme.spacing

    // A black mark on a yellow triangle: the mark is a hole in the glyph, with black behind it.
    component WarningIcon: Item {
        Layout.preferredWidth: 34
        implicitWidth: 34
        implicitHeight: triangle.implicitHeight

        Rectangle {
            anchors.centerIn: triangle
            anchors.verticalCenterOffset: triangle.font.pixelSize * 0.1
            width: triangle.font.pixelSize * 0.16
            height: triangle.font.pixelSize * 0.4
            color: "black"
        }
        Symbol {
            id: triangle
            anchors.centerIn: parent
            name: "exclamationmark.triangle.fill"
            size: Theme.titleSize
            color: Theme.yellow
        }
    }

    // Row 1: the display, shown and not chosen.
    BigCapsule {
        objectName: "displayRow"
        contentItem: BigIconLabelStyle {
            objectName: "displayLabel"
            symbol: !view.display ? "laptopcomputer.slash"
                    : view.display.localizedName === "Built-in Retina Display" ? "laptopcomputer"
                    : "display"
            title: view.display ? view.display.localizedName : qsTr("No Display")
            color: view.display ? Theme.primary : Theme.red
        }
    }

    // Row 2: the camera menu.
    BigCapsuleButtonStyle {
        id: cameraButton
        objectName: "cameraButton"
        onClicked: cameraMenu.open(cameraButton)
        label: RowLayout {
            spacing: Theme.spacing
            BigIconLabelStyle {
                objectName: "cameraLabel"
                symbol: view.camera ? "video" : "video.slash"
                title: view.camera ? view.camera.localizedName : qsTr("No camera")
                color: !view.camera ? Theme.red
                       : view.camera.isAvailable ? cameraButton.foreground
                       : Theme.secondary(cameraButton.foreground)
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: Theme.spacing
            }
            WarningIcon {
                objectName: "cameraWarning"
                visible: !!view.camera && !view.camera.isAvailable
            }
        }
    }

    Platform.Menu {
        id: cameraMenu
        objectName: "cameraMenu"
        Platform.MenuItem {
            text: qsTr("No camera")
            icon.source: "image://symbol/video.slash"
            onTriggered: view.viewModel.selectedCamera = null
        }
    }
    Instantiator {
        model: view.cameras.wrappedValue
        delegate: Platform.MenuItem {
            required property var modelData
            text: modelData.localizedName
            icon.source: "image://symbol/video"
            onTriggered: view.viewModel.selectedCamera = modelData
        }
        onObjectAdded: (index, item) => cameraMenu.insertItem(index + 1, item)
        onObjectRemoved: (index, item) => cameraMenu.removeItem(item)
    }

    // Row 3: the microphone menu; an unavailable microphone also shows why.
    BigCapsuleButtonStyle {
        id: microphoneButton
        objectName: "microphoneButton"
        onClicked: microphoneMenu.open(microphoneButton)
        label: RowLayout {
            spacing: Theme.spacing
            BigIconLabeledContentStyle {
                objectName: "microphoneLabel"
                visible: !!view.microphone
                symbol: "microphone"
                color: microphoneName.color

                Item {
                    // 4 points less than its lines: they overflow by 2 at the top and bottom.
                    implicitWidth: microphoneLines.implicitWidth
                    implicitHeight: microphoneLines.implicitHeight - 4
                    Layout.fillWidth: true
                    ColumnLayout {
                        id: microphoneLines
                        y: -2
                        width: parent.width
                        spacing: Theme.lineSpacing
                        Text {
                            id: microphoneName
                            text: view.microphone ? view.microphone.localizedName : ""
                            font: Theme.capsule
                            color: !view.microphone || view.microphone.isAvailable
                                   ? microphoneButton.foreground
                                   : Theme.secondary(microphoneButton.foreground)
                        }
                        Text {
                            objectName: "microphoneStatus"
                            visible: !!view.microphone && !view.microphone.isAvailable
                            text: view.microphone ? view.microphone.availabilityStatus : ""
                            font: Theme.caption
                            color: microphoneName.color
                        }
                    }
                }
            }
            BigIconLabelStyle {
                objectName: "noMicrophoneLabel"
                visible: !view.microphone
                symbol: "microphone.slash"
                title: qsTr("No microphone")
                color: Theme.red
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: Theme.spacing
            }
            WarningIcon {
                objectName: "microphoneWarning"
                visible: !!view.microphone && !view.microphone.isAvailable
            }
        }
    }

    Platform.Menu {
        id: microphoneMenu
        objectName: "microphoneMenu"
        Platform.MenuItem {
            text: qsTr("No microphone")
            icon.source: "image://symbol/microphone.slash"
            onTriggered: view.viewModel.selectedMicrophone = null
        }
    }
    Instantiator {
        model: view.microphones.wrappedValue
        delegate: Platform.MenuItem {
            required property var modelData
            text: modelData.localizedName
            icon.source: "image://symbol/microphone"
            onTriggered: view.viewModel.selectedMicrophone = modelData
        }
        onObjectAdded: (index, item) => microphoneMenu.insertItem(index + 1, item)
        onObjectRemoved: (index, item) => microphoneMenu.removeItem(item)
    }

    // Row 4: start or stop. Red at the secondary level, the full red under the pointer.
    BigCapsuleButtonStyle {
        id: recordButton
        objectName: "recordButton"
        readonly property bool isRecording: view.viewModel.isRecording
        backgroundStyle: Theme.secondary(Theme.red)
        accentColor: Theme.red
        enabled: isRecording || view.viewModel.canStartRecording
        onClicked: isRecording ? view.viewModel.stopRecording() : view.viewModel.startRecording()
        label: Item {
            implicitWidth: recordLabel.implicitWidth
            implicitHeight: recordLabel.implicitHeight
            RowLayout {
                id: recordLabel
                anchors.centerIn: parent
                spacing: Theme.spacing
                Symbol {
                    objectName: "recordSymbol"
                    name: recordButton.isRecording ? "square.fill" : "circle.fill"
                    size: Theme.capsule.pixelSize
                    color: "white"
                    opacity: recordButton.isRecording || view.viewModel.canStartRecording ? 1 : 0
                }
                Text {
                    objectName: "recordTitle"
                    text: recordButton.isRecording ? qsTr("Stop recording")
                                                   : qsTr("Start recording")
                    font: Theme.capsule
                    color: "white"
                }
            }
        }
    }
}
