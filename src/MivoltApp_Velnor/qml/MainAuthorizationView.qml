import QtQuick
import QtQuick.Layouts
import Mivolt
import MivoltApp.Velnor

// The main panel's face while a permission is missing: the four permissions, a green check for
// each one granted and an "Enable" button for each one that is not. A finished camera,
// microphone or screen recording request bumps the main panel's refresh counter, so that the
// panel reads every status again.
ColumnLayout {
    id: view

    // The main panel's refresh counter. Every status below reads it, so that each bump reads
    // the statuses again.
    required property int refreshUI
    // Adds 1 to that counter. Kept by the request callbacks, so that a request that finishes
    // after this view is gone still counts.
    required property var bumpRefreshUI
    // Whether any camera or microphone is there to allow.
    property bool hasCameras: true
    property bool hasMicrophones: true

    spacing: 12

    component Checkmark: Symbol {
        name: "checkmark.circle.fill"
        size: Theme.titleSize
        color: Theme.green
        Layout.preferredWidth: 34
    }

    component PermissionRow: BigCapsule {
        id: row

        property string symbol
        property real symbolSize: 18
        property string title
        property string subtitle
        property bool granted
        // Nothing to allow: the row says what is missing instead of offering "Enable".
        property string missing
        signal enable

        contentItem: RowLayout {
            spacing: Theme.spacing

            BigIconLabeledContentStyle {
                symbol: row.symbol
                symbolSize: row.symbolSize

                ColumnLayout {
                    spacing: Theme.lineSpacing
                    Text {
                        text: row.title
                        font: row.font
                        color: Theme.primary
                    }
                    Text {
                        text: row.subtitle
                        font: Theme.caption
                        color: Theme.primary
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: Theme.spacing
            }

            Checkmark {
                objectName: "checkmark"
                visible: row.granted
            }

            Text {
                objectName: "missingText"
                visible: !row.granted && row.missing !== ""
                text: row.missing
                font: Theme.body
                color: Theme.secondaryLabel(Theme.primary)
            }

            ProminentButton {
                objectName: "enableButton"
                visible: !row.granted && row.missing === ""
                text: qsTr("Enable")
                Accessible.name: qsTr("Enable %1").arg(row.title)
                Accessible.description: row.subtitle
                onClicked: row.enable()
            }
        }
    }

    // Starts a request; its answer is not looked at, only the bump.
    function requestAsync(request) {
        const bump = bumpRefreshUI;
        request(() => bump());
    }

    Text {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Allow this app to create screen recordings.")
        font: Theme.body
        color: Theme.primary
    }

    PermissionRow {
        objectName: "cameraRow"
        symbol: "video"
        title: qsTr("Camera")
        subtitle: qsTr("To record your webcam")
        missing: view.hasCameras ? "" : qsTr("No camera found")
        granted: view.refreshUI >= 0
                 && MVAuthorizationStatus.camera() === MVAuthorizationStatus.Authorized
        onEnable: view.requestAsync(done => MVAuthorizationStatus.requestCameraAccess(done))
    }

    PermissionRow {
        objectName: "microphoneRow"
        symbol: "microphone"
        title: qsTr("Microphone")
        subtitle: qsTr("To record your microphone")
        missing: view.hasMicrophones ? "" : qsTr("No microphone found")
        granted: view.refreshUI >= 0
                 && MVAuthorizationStatus.microphone() === MVAuthorizationStatus.Authorized
        onEnable: view.requestAsync(done => MVAuthorizationStatus.requestMicrophoneAccess(done))
    }

    PermissionRow {
        objectName: "accessibilityRow"
        symbol: "accessibility"
        symbolSize: 20
        title: qsTr("Accessibility")
        // On Wayland nothing is to be granted: the row says how much is recorded instead.
        readonly property string limitation: view.refreshUI >= 0
                                             ? MVAuthorizationStatus.inputEventLimitation() : ""
        subtitle: limitation !== "" ? limitation : qsTr("To record your mouse and keyboard")
        granted: view.refreshUI >= 0 && MVAuthorizationStatus.accessibilityControl()
        onEnable: MVAuthorizationStatus.requestAccessibilityControl()
    }

    PermissionRow {
        objectName: "screenRecordingRow"
        symbol: "laptopcomputer"
        title: qsTr("Screen Recording")
        subtitle: qsTr("To record your screen")
        granted: view.refreshUI >= 0 && MVAuthorizationStatus.screenRecording()
        // The desktop's chooser answers later: the statuses are read again then.
        onEnable: view.requestAsync(done => MVAuthorizationStatus.requestScreenRecordingAccess(done))
    }
}
