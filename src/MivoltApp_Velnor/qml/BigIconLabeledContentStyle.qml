import QtQuick
import QtQuick.Layouts
import MivoltApp.Velnor

// A symbol in a 24-point column, bold 18-point unless `symbolSize` says otherwise, followed by
// the children given to it (the content).
RowLayout {
    id: row

    property string symbol
    property real symbolSize: 18
    property color color: Theme.primary

    spacing: Theme.spacing

    Item {
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        Symbol {
            anchors.centerIn: parent
            name: row.symbol
            size: row.symbolSize
            color: row.color
        }
    }
}
