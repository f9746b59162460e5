#include "Platform/SymbolImage.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>

namespace {

// System-symbol names to the ligature names of the Material Icons font.
const QHash<QString, QString>& ligatures() {
    static const QHash<QString, QString> map{
        {QStringLiteral("staroflife"), QStringLiteral("emergency")},
        {QStringLiteral("globe"), QStringLiteral("public")},
        {QStringLiteral("gear"), QStringLiteral("settings")},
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

// Draws the glyph filling the rectangle it is asked to paint, at the painter's pixel ratio.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(QString family, QString ligature, QColor colour, QColor outline = {})
        : family_(std::move(family))
        , ligature_(std::move(ligature))
        , colour_(colour)
        , outline_(outline) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QFont font(family_);
        font.setPixelSize(std::min(rect.width(), rect.height()));
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        QColor colour = colour_;
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() * 0.5);
        if (outline_.isValid()) {
            // A ring of the outline colour around the glyph, so that it reads on any background.
            const int w = std::max(1, std::min(rect.width(), rect.height()) / 16);
            painter->setPen(outline_);
            for (int dx = -w; dx <= w; ++dx)
                for (int dy = -w; dy <= w; ++dy)
                    if (dx || dy)
                        painter->drawText(rect.translated(dx, dy), Qt::AlignCenter, ligature_);
        }
        painter->setPen(colour);
        painter->drawText(rect, Qt::AlignCenter, ligature_);
        painter->restore();
    }

    // `size` is in device pixels: QIcon asks for the pixmap of a scaled icon at its full size.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override {
        return new GlyphIconEngine(family_, ligature_, colour_, outline_);
    }

private:
    QString family_;
    QString ligature_;
    QColor colour_;
    QColor outline_;
};

} // namespace

SymbolImage::SymbolImage(QString name, QString description, QString family, QString ligature)
    : symbolName_(std::move(name))
    , accessibilityDescription_(std::move(description))
    , family_(std::move(family))
    , ligature_(std::move(ligature)) {}

std::optional<SymbolImage> SymbolImage::systemSymbol(const QString& name,
                                                     const QString& accessibilityDescription) {
    const auto ligature = ligatures().constFind(name);
    if (ligature == ligatures().constEnd())
        return std::nullopt;
    const auto family = materialFamily();
    if (!family)
        return std::nullopt;
    return SymbolImage(name, accessibilityDescription, *family, *ligature);
}

QIcon SymbolImage::icon() const {
    return icon(QGuiApplication::palette().color(QPalette::WindowText));
}

QIcon SymbolImage::icon(const QColor& colour) const {
    return QIcon(new GlyphIconEngine(family_, ligature_, colour)); // the icon owns its engine
}

QIcon SymbolImage::outlinedIcon() const {
    return QIcon(new GlyphIconEngine(family_, ligature_, Qt::white, Qt::black));
}
