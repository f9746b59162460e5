import QtQuick
import QtQuick.Templates as T
import MivoltApp.Velnor

// A 44-point button of the controls strip: the label over a shape that darkens under the
// pointer; dimmed while pressed and while disabled. `toolTip` shows in a native tool-tip.
// ControlCircleStyle and ControlRectStyle choose the shape.
T.AbstractButton {
    id: button

    property real cornerRadius
    property string toolTip

    readonly property bool isHovering: hover.hovered

    implicitWidth: 44
    implicitHeight: 44
    padding: 0
    opacity: (pressed ? 0.6 : 1) * (enabled ? 1 : 0.3)

    // The second click of a double click is no click of its own: a double-clicked Start records
    // (it does not stop what its first click started), a double-clicked Pause stays paused. A
    // handler here is what makes the button leave out the second click, timed by the events.
    onDoubleClicked: {}

    background: Rectangle {
        radius: button.cornerRadius
        color: button.isHovering ? Theme.secondaryFill : Theme.tertiaryFill
    }

    HoverHandler {
        id: hover
    }

    FocusRing {
        controlRadius: button.cornerRadius
    }

    // Space activates it (as every button does), and so do Return and Enter.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Accessible.role: Accessible.Button
    Accessible.name: toolTip

    NativeToolTip {
        text: button.toolTip
        active: button.isHovering
    }
}
