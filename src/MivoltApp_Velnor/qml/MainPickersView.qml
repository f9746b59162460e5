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
    // Live: a source unplugged or a screen removed is no longer available.
    readonly property bool displayAvailable: viewModel.isSelectedDisplayAvailable
    readonly property bool cameraAvailable: viewModel.isSelectedCameraAvailable
    readonly property bool microphoneAvailable: viewModel.isSelectedMicrophoneAvailable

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
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Display: %1").arg(displayLabel.title)
        contentItem: RowLayout {
            spacing: Theme.spacing
            BigIconLabelStyle {
                id: displayLabel
                objectName: "displayLabel"
                Layout.fillWidth: true
                symbol: !view.display ? "laptopcomputer.slash"
                        : view.display.localizedName === "Built-in Retina Display"
                          ? "laptopcomputer" : "display"
                title: view.display ? view.display.localizedName : qsTr("No Display")
                color: !view.display ? Theme.red
                       : view.displayAvailable ? Theme.primary : Theme.secondaryLabel(Theme.primary)
            }
            WarningIcon {
                objectName: "displayWarning"
                visible: !!view.display && !view.displayAvailable
            }
        }
    }

    // Row 2: the camera menu.
    BigCapsuleButtonStyle {
        id: cameraButton
        objectName: "cameraButton"
        // While recording, the pickers show what is recorded and cannot change it.
        enabled: view.viewModel.canChangeSources
        onClicked: cameraMenu.open(cameraButton)
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: qsTr("Camera: %1").arg(cameraLabel.title)
        NativeToolTip {
            text: view.camera ? Theme.capped(view.camera.localizedName) : ""
            active: cameraButton.isHovering && cameraLabel.truncated
        }
        label: RowLayout {
            spacing: Theme.spacing
            BigIconLabelStyle {
                id: cameraLabel
                objectName: "cameraLabel"
                Layout.fillWidth: true
                symbol: view.camera ? "video" : "video.slash"
                title: view.camera ? view.camera.localizedName : qsTr("No camera")
                color: !view.camera ? Theme.red
                       : view.cameraAvailable ? cameraButton.foreground
                       : Theme.secondaryLabel(cameraButton.foreground)
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: Theme.spacing
            }
            WarningIcon {
                objectName: "cameraWarning"
                visible: !!view.camera && !view.cameraAvailable
            }
        }
    }

    Platform.Menu {
        id: cameraMenu
        objectName: "cameraMenu"
        font: Theme.body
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
            text: Theme.capped(modelData.localizedName).replace(/&/g, "&&")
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
        enabled: view.viewModel.canChangeSources
        onClicked: microphoneMenu.open(microphoneButton)
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: qsTr("Microphone: %1").arg(view.microphone
                                                    ? Theme.capped(view.microphone.localizedName)
                                                    : qsTr("No microphone"))
        NativeToolTip {
            text: view.microphone ? Theme.capped(view.microphone.localizedName) : ""
            active: microphoneButton.isHovering && microphoneName.truncated
        }
        label: RowLayout {
            spacing: Theme.spacing
            BigIconLabeledContentStyle {
                objectName: "microphoneLabel"
                visible: !!view.microphone
                Layout.fillWidth: true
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
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: view.microphone ? Theme.capped(view.microphone.localizedName)
                                                  : ""
                            textFormat: Text.PlainText
                            font: Theme.capsule
                            color: !view.microphone || view.microphoneAvailable
                                   ? microphoneButton.foreground
                                   : Theme.secondaryLabel(microphoneButton.foreground)
                        }
                        Text {
                            objectName: "microphoneStatus"
                            visible: !!view.microphone && !view.microphoneAvailable
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: Theme.capped(view.viewModel.selectedMicrophoneStatus)
                            textFormat: Text.PlainText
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
                visible: !!view.microphone && !view.microphoneAvailable
            }
        }
    }

    Platform.Menu {
        id: microphoneMenu
        objectName: "microphoneMenu"
        font: Theme.body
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
            text: Theme.capped(modelData.localizedName).replace(/&/g, "&&")
            icon.source: "image://symbol/microphone"
            onTriggered: view.viewModel.selectedMicrophone = modelData
        }
        onObjectAdded: (index, item) => microphoneMenu.insertItem(index + 1, item)
        onObjectRemoved: (index, item) => microphoneMenu.removeItem(item)
    }

    // Row 4: start or stop. Red, a darker red under the pointer; both keep white text at a
    // contrast of 4.5:1. Disabled, it is a plain grey capsule with dimmed text.
    // A disabled button sees no pointer; the item around it does, and shows what is missing.
    Item {
        objectName: "recordRow"
        Layout.fillWidth: true
        implicitWidth: recordButton.implicitWidth
        implicitHeight: recordButton.implicitHeight

        // Over the button while it is disabled; it takes no button presses. (A hover handler
        // around the enabled button would swallow its clicks on Qt 6.4.)
        MouseArea {
            id: missingHover
            objectName: "startMissingArea"
            anchors.fill: parent
            z: 1
            visible: recordButton.missing !== ""
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        NativeToolTip {
            objectName: "startMissingToolTip"
            text: recordButton.missing
            active: missingHover.visible && missingHover.containsMouse
        }

        BigCapsuleButtonStyle {
            id: recordButton
            anchors.fill: parent
            objectName: "recordButton"
            readonly property bool isRecording: view.viewModel.isRecording
            readonly property color labelColor: enabled ? "white" : Theme.secondaryLabel(Theme.primary)
            backgroundStyle: enabled ? Theme.startFill : Theme.tertiaryFill
            accentColor: Theme.startHoverFill
            enabled: isRecording || view.viewModel.canStartRecording
            onClicked: isRecording ? view.viewModel.stopRecording() : view.viewModel.startRecording()
            // What keeps a start from happening, for the tool-tip and for assistive technology.
            readonly property string missing: isRecording || view.viewModel.canStartRecording ? ""
                : !view.display ? qsTr("No display to record")
                : !view.displayAvailable ? qsTr("The display is not available")
                : !view.camera ? qsTr("Choose a camera to record")
                : !view.cameraAvailable ? qsTr("The camera is not available")
                : !view.microphone ? qsTr("Choose a microphone to record")
                : !view.microphoneAvailable ? qsTr("The microphone is not available")
                : ""
            Accessible.name: isRecording ? qsTr("Stop recording") : qsTr("Start recording")
            Accessible.description: missing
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
                        color: recordButton.labelColor
                        opacity: recordButton.isRecording || view.viewModel.canStartRecording ? 1 : 0
                    }
                    Text {
                        objectName: "recordTitle"
                        text: recordButton.isRecording ? qsTr("Stop recording")
                                                       : qsTr("Start recording")
                        font: Theme.capsule
                        color: recordButton.labelColor
                    }
                }
            }
        }
    }
}
