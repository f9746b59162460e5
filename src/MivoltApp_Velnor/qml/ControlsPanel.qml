import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import MivoltApp.Velnor

// The recording controls: stop, the elapsed time, pause or resume, restart and delete, in a
// narrow rounded strip. Everything is disabled and dimmed while nothing records.
Item {
    id: panel
    objectName: "controlsPanel"
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Recording controls")

    property var viewModel: AppViewModel
    readonly property bool isBusy: viewModel.isStarting || viewModel.isStopping
    // The drawn shape, which the panel's window takes clicks in.
    readonly property real cornerRadius: 32

    implicitWidth: column.implicitWidth + 16
    implicitHeight: 226 + 16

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
            anchors.centerIn: parent
            spacing: 8
            enabled: panel.viewModel.isRecording

            ControlCircleStyle {
                objectName: "progressButton"
                visible: panel.isBusy
                enabled: false
                toolTip: panel.viewModel.isStarting ? qsTr("Starting recording")
                                                    : qsTr("Saving recording")
                Layout.alignment: Qt.AlignHCenter
                contentItem: Item {
                    Spinner {
                        anchors.centerIn: parent
                    }
                }
            }

            ControlCircleStyle {
                objectName: "stopButton"
                visible: !panel.isBusy
                Layout.alignment: Qt.AlignHCenter
                toolTip: qsTr("Stop recording and save the current recording")
                contentItem: Symbol {
                    name: "stop.fill"
                    size: Theme.largeTitleSize
                }
                onClicked: panel.viewModel.stopRecording()
            }

            TimerView {
                objectName: "timer"
                Layout.alignment: Qt.AlignHCenter
                timerState: panel.viewModel.recordingTime.timerState
            }

            ControlRectStyle {
                id: pauseButton
                objectName: "pauseButton"
                readonly property bool isPaused: panel.viewModel.isPaused
                Layout.alignment: Qt.AlignHCenter
                toolTip: isPaused ? qsTr("Resume recording") : qsTr("Pause recording")
                contentItem: Symbol {
                    name: pauseButton.isPaused ? "play.fill" : "pause.fill"
                    size: Theme.titleSize
                }
                onClicked: panel.viewModel.isPaused ? panel.viewModel.resumeRecording()
                                                    : panel.viewModel.pauseRecording()
            }

            ControlRectStyle {
                objectName: "restartButton"
                Layout.alignment: Qt.AlignHCenter
                toolTip: qsTr("Restart recording")
                contentItem: Symbol {
                    name: "arrow.clockwise"
                    size: Theme.titleSize
                }
                onClicked: panel.viewModel.restartRecording()
            }

            ControlRectStyle {
                objectName: "deleteButton"
                Layout.alignment: Qt.AlignHCenter
                toolTip: qsTr("Delete recording")
                contentItem: Symbol {
                    name: "trash"
                    size: Theme.titleSize
                }
                onClicked: panel.viewModel.deleteRecording()
            }
        }
    }
}
