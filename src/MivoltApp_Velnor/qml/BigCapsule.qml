import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import MivoltApp.Velnor

// A full-width row of the main panel: its content at the leading edge, in bold 14-point type,
// on a capsule filled with the background style in force (the tertiary fill when none is).
T.Control {
    id: capsule

    property color backgroundStyle: Theme.tertiaryFill

    Layout.fillWidth: true
    padding: Theme.padding
    font: Theme.capsule
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Rectangle {
        radius: height / 2
        color: capsule.backgroundStyle
    }
}
