#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace MivoltApp_Velnor {

// The system-symbol names the views use ("video", "stop.fill", ...) and the Material Icons glyph
// drawn for each. The glyphs are ligatures of the Material Icons font: the glyph's name written
// in that font shows the icon. In QML: the singleton `SymbolCatalog`, used by `Symbol`.
class SymbolCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static SymbolCatalog* create(QQmlEngine*, QJSEngine*);

    // The Material Icons family, loaded from the system's font folder on first use; empty when
    // the font is missing.
    static QString fontFamily();
    static QFont font(double pixelSize);
    // The ligature for a system-symbol name; empty for a name we have no glyph for.
    Q_INVOKABLE static QString glyph(const QString& systemName);
    static QStringList names();
    // The symbol drawn in `color`, centred in a transparent square of `pixelSize` device pixels.
    static QImage image(const QString& systemName, int pixelSize, const QColor& color);

private:
    using QObject::QObject;
};

} // namespace MivoltApp_Velnor
