import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import MivoltApp.Velnor

// The quit row at the foot of the main panel: no background until the pointer is over it, then
// a soft grey highlight that reaches past the label to the panel's edges (the panel clips it).
T.AbstractButton {
    id: button

    readonly property bool isHovering: hover.hovered

    Layout.fillWidth: true
    topPadding: 4
    bottomPadding: 4
    leftPadding: 0
    rightPadding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Item {
        Rectangle {
            objectName: "highlight"
            visible: button.isHovering
            x: -20
            y: -13
            width: parent.width + 40
            height: parent.height + 13 + 20
            radius: 4
            color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.3)
        }
    }

    HoverHandler {
        id: hover
    }

    FocusRing {
        controlRadius: 4
    }

    // Space activates it (as every button does), and so do Return and Enter.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Accessible.role: Accessible.Button
}
