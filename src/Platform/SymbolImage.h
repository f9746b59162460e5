#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>

// An image of a named system symbol, drawn from the Material Icons font, with the text that
// describes it to assistive technologies. Its icons are drawn at whatever size and pixel ratio
// they are asked for, so they stay sharp in any tray and at any scale.
class SymbolImage {
public:
    // None when the name is not one of the symbols we know or the font is missing.
    static std::optional<SymbolImage> systemSymbol(const QString& name,
                                                   const QString& accessibilityDescription);

    QString symbolName() const { return symbolName_; }
    QString accessibilityDescription() const { return accessibilityDescription_; }
    // Drawn in the palette's text colour.
    QIcon icon() const;
    QIcon icon(const QColor& colour) const;
    // For hosts that give no colour to match (a StatusNotifier host such as waybar): a white
    // glyph with a black outline, which reads on dark and light. It carries no theme name: a
    // host takes a name before the picture, and waybar draws a theme's symbolic icon in the
    // icon's own dark grey, a blot on its dark bar.
    QIcon outlinedIcon() const;

private:
    SymbolImage(QString name, QString description, QString family, QString ligature);
    QString symbolName_;
    QString accessibilityDescription_;
    QString family_;
    QString ligature_;
};
