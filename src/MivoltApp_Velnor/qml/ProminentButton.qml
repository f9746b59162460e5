import QtQuick
import QtQuick.Templates as T
import MivoltApp.Velnor

// The system's prominent bordered button: white text on an accent-coloured rounded rectangle,
// darker while pressed.
T.Button {
    id: button

    font: Theme.body
    padding: 3
    leftPadding: 9
    rightPadding: 9
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: enabled ? 1 : 0.5

    contentItem: Text {
        text: button.text
        font: button.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    FocusRing {
        controlRadius: 5
    }

    // Space activates it (as every button does), and so do Return and Enter.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: 5
        color: button.down ? Qt.darker(Theme.accentFill, 1.2) : Theme.accentFill
    }
}
