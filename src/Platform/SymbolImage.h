#pragma once

#include <QIcon>
#include <QString>

#include <optional>

// An image of a named system symbol, drawn from the Material Icons font, with the text that
// describes it to assistive technologies.
class SymbolImage {
public:
    // None when the name is not one of the symbols we know or the font is missing.
    static std::optional<SymbolImage> systemSymbol(const QString& name,
                                                   const QString& accessibilityDescription);

    QString symbolName() const { return symbolName_; }
    QString accessibilityDescription() const { return accessibilityDescription_; }
    QIcon icon() const { return icon_; }

private:
    SymbolImage(QString name, QString description, QIcon icon);
    QString symbolName_;
    QString accessibilityDescription_;
    QIcon icon_;
};
