#include "MivoltApp_Velnor/SymbolCatalog.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QQmlEngine>

namespace MivoltApp_Velnor {

namespace {

const char* const fontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

const QHash<QString, QString>& glyphs() {
    static const QHash<QString, QString> map{
        {"staroflife", "emergency"},
        {"video", "videocam"},
        {"video.slash", "videocam_off"},
        {"microphone", "mic"},
        {"microphone.slash", "mic_off"},
        {"accessibility", "accessibility_new"},
        {"laptopcomputer", "laptop"},
        {"laptopcomputer.slash", "desktop_access_disabled"},
        {"display", "desktop_windows"},
        {"checkmark.circle.fill", "check_circle"},
        {"exclamationmark.triangle.fill", "warning"},
        {"stop.fill", "stop"},
        {"square.fill", "square"},
        {"circle.fill", "circle"},
        {"play.fill", "play_arrow"},
        {"pause.fill", "pause"},
        {"arrow.clockwise", "refresh"},
        {"trash", "delete_outline"},
    };
    return map;
}

} // namespace

SymbolCatalog* SymbolCatalog::create(QQmlEngine*, QJSEngine*) {
    return new SymbolCatalog; // the engine owns it
}

QString SymbolCatalog::fontFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontFile));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            qWarning("SymbolCatalog: cannot load %s; symbols stay blank", fontFile);
        return families.value(0);
    }();
    return family;
}

QFont SymbolCatalog::font(double pixelSize) {
    QFont f(fontFamily());
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setStyleStrategy(QFont::NoFontMerging); // never draw a ligature's letters from a fallback
    return f;
}

QString SymbolCatalog::glyph(const QString& systemName) {
    const auto found = glyphs().constFind(systemName);
    if (found == glyphs().cend()) {
        if (!systemName.isEmpty())
            qWarning("SymbolCatalog: no glyph for the symbol \"%s\"", qPrintable(systemName));
        return {};
    }
    return *found;
}

QStringList SymbolCatalog::names() {
    QStringList result = glyphs().keys();
    result.sort();
    return result;
}

QImage SymbolCatalog::image(const QString& systemName, int pixelSize, const QColor& color) {
    QImage result(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(pixelSize));
    painter.setPen(color);
    painter.drawText(result.rect(), Qt::AlignCenter, glyph(systemName));
    return result;
}

} // namespace MivoltApp_Velnor
