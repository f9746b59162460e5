// The tray icon for hosts that give no colour to match (StatusNotifier hosts such as waybar).
#include "Platform/SymbolImage.h"

#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <gtest/gtest.h>

// Drawn white with a black outline, so that it reads on a dark and on a light background alike,
// and without a theme name, which a host would draw instead of it (waybar: the theme's symbolic
// icon in its own dark grey, whatever the bar).
TEST(SymbolImageTest, TheOutlinedIconIsOnlyItsPictureAndReadsOnDarkAndLight) {
    const auto image =
        SymbolImage::systemSymbol(QStringLiteral("staroflife"), QStringLiteral("MivoltApp"));
    if (!image)
        GTEST_SKIP() << "the symbol font is missing";
    const QIcon icon = image->outlinedIcon();
    EXPECT_TRUE(icon.name().isEmpty()) << icon.name().toStdString();
    const QImage picture = icon.pixmap(QSize(64, 64)).toImage();
    for (const QColor background : {QColor(Qt::black), QColor(Qt::white), QColor(30, 90, 200)}) {
        SCOPED_TRACE(background.name().toStdString());
        QImage on(picture.size(), QImage::Format_ARGB32);
        on.fill(background);
        int differing = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x) {
                const QColor p = picture.pixelColor(x, y);
                if (p.alpha() < 200)
                    continue;
                const int d = std::abs(p.red() - background.red()) +
                              std::abs(p.green() - background.green()) +
                              std::abs(p.blue() - background.blue());
                differing += d > 300 ? 1 : 0;
            }
        EXPECT_GT(differing, 50) << "the icon does not stand out from this background";
    }
}
