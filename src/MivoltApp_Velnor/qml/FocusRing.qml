import QtQuick
import MivoltApp.Velnor

// The ring around the control that has the keyboard focus (moved there by Tab, or by the panel
// opening): a child of the control, a little outside its shape. Pointer users never see it.
Rectangle {
    // The control's own corner radius; the ring follows it at its distance.
    property real controlRadius: 0
    readonly property real distance: 3

    anchors.fill: parent
    anchors.margins: -distance
    radius: controlRadius > 0 ? controlRadius + distance : 0
    color: "transparent"
    border.width: 3
    border.color: Theme.focusRing
    visible: parent.visualFocus === true
    Accessible.ignored: true
}
