import QtQuick
import QtQuick.Layouts
import MivoltApp.Velnor

// A label of the main panel: the symbol in a 24-point column, bold, then the title.
RowLayout {
    id: label

    property string symbol
    property string title
    property color color: Theme.primary
    property font font: Theme.capsule
    // The title does not fit and is cut short.
    readonly property bool truncated: titleText.truncated

    spacing: Theme.spacing

    Item {
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        Symbol {
            anchors.centerIn: parent
            name: label.symbol
            size: 18
            color: label.color
        }
    }

    Text {
        id: titleText
        Layout.fillWidth: true
        elide: Text.ElideRight
        text: Theme.capped(label.title)
        textFormat: Text.PlainText
        font: label.font
        color: label.color
    }
}
