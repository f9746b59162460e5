pragma Singleton
import QtQuick

// The look of the panels in one place: colours derived from the desktop palette (so a dark
// desktop gets dark panels), the text styles and the standard metrics. Sizes are in points.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }

    // Content colours.
    readonly property color primary: palette.windowText
    readonly property color secondaryPrimary: secondary(primary)
    readonly property color accent: palette.highlight
    readonly property color red: "#ff3b30"
    readonly property color green: "#28cd41"
    readonly property color yellow: "#ffcc00"
    readonly property color gray: "#8e8e93"

    // Fills: the text colour at the low opacities of the system fill levels, so they darken a
    // light panel and lighten a dark one.
    readonly property color secondaryFill: Qt.rgba(primary.r, primary.g, primary.b, 0.08)
    readonly property color tertiaryFill: Qt.rgba(primary.r, primary.g, primary.b, 0.05)
    readonly property color separator: Qt.rgba(primary.r, primary.g, primary.b, 0.12)
    // The thick material behind the panels: the window colour, nearly opaque.
    readonly property color material: Qt.rgba(palette.window.r, palette.window.g,
                                              palette.window.b, 0.94)
    readonly property color capsuleShadow: Qt.rgba(0, 0, 0, 0.33)
    // Fills that carry white text: dark enough for a contrast of at least 4.5:1.
    readonly property color startFill: "#d70015"
    readonly property color startHoverFill: "#b00012"
    readonly property color accentFill: Qt.darker(accent, 1.35)
    readonly property color focusRing: accent

    // Text from outside (device and display names, a device's status) is shown as plain text
    // and cut to this many characters before it reaches a Text.
    readonly property int maximumNameLength: 200
    function capped(text) {
        const s = text === undefined || text === null ? "" : String(text);
        return s.length > maximumNameLength ? s.substring(0, maximumNameLength - 1) + "\u2026" : s;
    }

    // The second level of a colour: the same colour, half as opaque.
    function secondary(c) {
        return Qt.rgba(c.r, c.g, c.b, c.a * 0.5)
    }
    // Dimmed text: lighter than the primary text, still 4.5:1 on the panel's material.
    function secondaryLabel(c) {
        return Qt.rgba(c.r, c.g, c.b, c.a * 0.62)
    }

    // Text styles.
    // Inter is close to the system font these panels were drawn for; without it, the desktop's.
    readonly property string fontFamily: Qt.fontFamilies().indexOf("Inter") >= 0
                                         ? "Inter" : Qt.application.font.family
    readonly property real bodySize: 13
    readonly property real captionSize: 10
    readonly property real titleSize: 22
    readonly property real largeTitleSize: 26
    readonly property font body: Qt.font({ family: fontFamily, pixelSize: bodySize,
                                           bold: false })
    readonly property font caption: Qt.font({ family: fontFamily, pixelSize: captionSize,
                                              bold: false })
    readonly property font headline: Qt.font({ family: fontFamily, pixelSize: 13, bold: true })
    // The font of everything inside a BigCapsule.
    readonly property font capsule: Qt.font({ family: fontFamily, pixelSize: 14, bold: true })

    // A symbol's glyph is drawn this much larger than the text size it is set in, so that it
    // matches the height of the letters around it.
    readonly property real symbolScale: 1.2

    // Standard metrics.
    readonly property real padding: 16
    readonly property real spacing: 8
    // Between the lines of a title and its subtitle.
    readonly property real lineSpacing: 2
}
