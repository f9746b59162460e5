import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import MivoltApp.Velnor

// A button drawn as a BigCapsule. Under the pointer the capsule takes the accent colour, its
// content turns white and it casts a faint shadow. `label` is the capsule's content; it should
// draw in `foreground` unless it has a colour of its own.
T.AbstractButton {
    id: button

    property Item label
    // The background style around the button, and the colour it takes when hovered.
    property color backgroundStyle: Theme.tertiaryFill
    property color accentColor: Theme.accentFill

    // A disabled button shows no hover look: it does not react to the pointer.
    readonly property bool isHovering: hover.hovered && enabled
    readonly property color foreground: isHovering ? "white" : Theme.primary

    Layout.fillWidth: true
    padding: 0
    implicitWidth: capsule.implicitWidth
    implicitHeight: capsule.implicitHeight

    // The second click of a double click is no click of its own: a double-clicked Start records
    // (it does not stop what its first click started), a double-clicked Pause stays paused. A
    // handler here is what makes the button leave out the second click, timed by the events.
    onDoubleClicked: {}

    Rectangle {
        objectName: "shadow"
        visible: button.isHovering
        anchors.fill: capsule
        anchors.margins: -1
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.secondary(Theme.capsuleShadow)
    }

    BigCapsule {
        id: capsule
        objectName: "capsule"
        anchors.fill: parent
        backgroundStyle: button.isHovering ? button.accentColor : button.backgroundStyle
        contentItem: button.label
    }

    HoverHandler {
        id: hover
    }

    FocusRing {
        controlRadius: height / 2
    }

    // Space activates it (as every button does), and so do Return and Enter.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Accessible.role: Accessible.Button
}
