import QtQuick
import MivoltApp.Velnor

// A system symbol by name ("video", "stop.fill", ...), drawn as its Material Icons glyph.
// `size` is the size of the text style the symbol is set in.
Text {
    id: symbol

    property string name
    property real size: Theme.bodySize

    text: SymbolCatalog.glyph(name)
    color: Theme.primary
    font.family: SymbolCatalog.fontFamily
    font.pixelSize: Math.round(size * Theme.symbolScale)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    // A glyph of the icon font: its control carries the name.
    Accessible.ignored: true
}
