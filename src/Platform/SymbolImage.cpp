#include "Platform/SymbolImage.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace {

// System-symbol names to the ligature names of the Material Icons font.
const QHash<QString, QString>& ligatures() {
    static const QHash<QString, QString> map{
        {QStringLiteral("staroflife"), QStringLiteral("emergency")},
    };
    return map;
}

std::optional<QString> materialFamily() {
    static const std::optional<QString> family = []() -> std::optional<QString> {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
            return QFontDatabase::applicationFontFamilies(id).front();
        if (QFontDatabase::families().contains(QStringLiteral("Material Icons")))
            return QStringLiteral("Material Icons");
        return std::nullopt;
    }();
    return family;
}

QPixmap render(const QString& family, const QString& ligature, int side, const QColor& colour) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QFont font(family);
    font.setPixelSize(side);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, ligature);
    return pixmap;
}

} // namespace

SymbolImage::SymbolImage(QString name, QString description, QIcon icon)
    : symbolName_(std::move(name))
    , accessibilityDescription_(std::move(description))
    , icon_(std::move(icon)) {}

std::optional<SymbolImage> SymbolImage::systemSymbol(const QString& name,
                                                     const QString& accessibilityDescription) {
    const auto ligature = ligatures().constFind(name);
    if (ligature == ligatures().constEnd())
        return std::nullopt;
    const auto family = materialFamily();
    if (!family)
        return std::nullopt;
    // Tray hosts ask for different sizes; the text colour of the palette reads on the panel
    // the host draws behind the icon.
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(render(*family, *ligature, side, colour));
    return SymbolImage(name, accessibilityDescription, icon);
}
