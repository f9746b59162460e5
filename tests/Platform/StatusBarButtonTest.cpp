// The tray button without a tray host (offscreen): where its window is taken to be, how a click
// reaches its target, and which screen holds a frame.
#include "Platform/StatusBarButton.h"
#include "Platform/Screen.h"
#include "Platform/SymbolImage.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

namespace {

class Receiver : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void clicked(QObject* sender) {
        senders.push_back(sender);
        // The frame as the action sees it, taken at the click.
        if (auto* button = qobject_cast<StatusBarButton*>(sender))
            frames.push_back(button->window() ? button->window()->frame : Rect{});
    }
    std::vector<QObject*> senders;
    std::vector<Rect> frames;
};

} // namespace

TEST(StatusBarButtonTest, WithoutTrayGeometryTheWindowIsThePointerAtTheClick) {
    QSystemTrayIcon icon;
    StatusBarButton button(&icon);
    Receiver receiver;
    button.setTarget(&receiver);
    button.setAction("clicked");
    ASSERT_FALSE(icon.geometry().isValid()) << "offscreen has no tray host";

    const double height = QGuiApplication::primaryScreen()->geometry().height();
    QCursor::setPos(100, 50);
    button.performClick();
    QCursor::setPos(300, 200);

    ASSERT_EQ(receiver.senders, std::vector<QObject*>{&button});
    const Rect expected{{100, height - 50 - 1}, {1, 1}};
    EXPECT_EQ(receiver.frames.at(0), expected);
    // Later, too, the window stays where the click was.
    ASSERT_TRUE(button.window().has_value());
    EXPECT_EQ(button.window()->frame, expected);
    ASSERT_TRUE(button.window()->screen.has_value());
    EXPECT_EQ(button.window()->screen->qscreen(), QGuiApplication::primaryScreen());
}

TEST(StatusBarButtonTest, AClickReachesOnlyALiveTargetWithAnAction) {
    StatusBarButton button(nullptr);
    EXPECT_FALSE(button.window().has_value()) << "a button outside any tray has no window";
    auto receiver = std::make_unique<Receiver>();
    button.setTarget(receiver.get());
    button.performClick(); // no action yet
    button.setAction("clicked");
    button.performClick();
    EXPECT_EQ(receiver->senders.size(), 1u);
    receiver.reset();
    EXPECT_EQ(button.target(), nullptr) << "the target is held weakly";
    button.performClick(); // nobody to tell; no crash
}

TEST(StatusBarButtonTest, TheIconIsShownOnlyWithAnImage) {
    QSystemTrayIcon icon;
    StatusBarButton button(&icon);
    EXPECT_FALSE(icon.isVisible());
    const auto star = SymbolImage::systemSymbol("staroflife", "MivoltApp");
    ASSERT_TRUE(star.has_value()) << "the Material Icons font is missing";
    EXPECT_FALSE(star->icon().isNull());
    button.setImage(star);
    EXPECT_TRUE(icon.isVisible());
    EXPECT_FALSE(icon.icon().isNull());
    button.setImage(std::nullopt);
    EXPECT_FALSE(icon.isVisible());
    EXPECT_FALSE(SymbolImage::systemSymbol("no.such.symbol", "x").has_value());
}

TEST(StatusBarButtonTest, TheScreenHoldingAFrameIsTheOneWithTheLargestShare) {
    // Desktop coordinates: left (0,0 1000x800), right (1000,0 800x800).
    const Screen left = Screen::makeVirtual("left", {0, 0, 1000, 800}, {0, 0, 1000, 800});
    const Screen right = Screen::makeVirtual("right", {1000, 0, 800, 800}, {1000, 0, 800, 800});
    Screen::injectLayout({left, right}, left);
    struct Case {
        Rect frame;
        std::optional<Screen> expected;
    };
    const std::vector<Case> cases = {
        {{{10, 10}, {24, 24}}, left},
        {{{990, 10}, {24, 24}}, right}, // 14 of 24 columns on the right one
        {{{980, 10}, {24, 24}}, left},  // 20 on the left one
        {{{999, 799}, {1, 1}}, left},   // a pointer frame in the corner
        {{{5000, 10}, {24, 24}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusBarButton::screenHolding(c.frame), c.expected) << c.frame.origin.x;
    Screen::resetLayout();
}

TEST(StatusBarButtonTest, TheImageIsLightOnADarkTrayAndDarkOnALightOne) {
    struct Case {
        QColor tray;
        bool light;
    };
    const std::vector<Case> cases = {
        {QColor(0, 0, 0), true},           // tint2's default panel
        {QColor(0x1e, 0x1e, 0x1e), true},  // a dark theme
        {QColor(0x3c, 0x6e, 0xb4), true},  // a saturated blue bar
        {QColor(0xd6, 0xd6, 0xd6), false}, // trayer's grey
        {QColor(255, 255, 255), false},
    };
    for (const Case& c : cases) {
        const QColor image = StatusBarButton::imageColourOn(c.tray);
        EXPECT_EQ(image.lightness() > 128, c.light) << c.tray.name().toStdString();
    }
}

TEST(StatusBarButtonTest, TheSymbolIsDrawnSharpAtTheSizeAndScaleAskedFor) {
    const auto star = SymbolImage::systemSymbol("staroflife", "MivoltApp");
    ASSERT_TRUE(star.has_value()) << "the Material Icons font is missing";
    const QIcon icon = star->icon(Qt::white);
    for (int side : {16, 22, 24, 37}) {
        for (double scale : {1.0, 2.0}) {
            const QPixmap pixmap = icon.pixmap(QSize(side, side), scale);
            ASSERT_EQ(pixmap.width(), qRound(side * scale)) << side << "@" << scale;
            // The glyph fills most of its square: a star, not a speck.
            const QImage image = pixmap.toImage();
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inked += qAlpha(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) > 200;
            EXPECT_GT(inked, image.width() * image.height() / 5) << side << "@" << scale;
        }
    }
}

// Every symbol's ink lies inside its square, centred: none is cut at an edge (the globe of the
// chooser lost its bottom, most visibly at 2x).
TEST(StatusBarButtonTest, TheSymbolLiesWhollyInsideItsSquare) {
    for (const char* name : {"globe", "staroflife", "gear"}) {
        const auto symbol = SymbolImage::systemSymbol(name, name);
        ASSERT_TRUE(symbol.has_value()) << name;
        for (int side : {24, 37, 52}) {
            for (double scale : {1.0, 2.0}) {
                const QImage image =
                    symbol->icon(Qt::white).pixmap(QSize(side, side), scale).toImage();
                int top = image.height(), bottom = -1, left = image.width(), right = -1;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (qAlpha(image.pixel(x, y)) > 0) {
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                            left = std::min(left, x);
                            right = std::max(right, x);
                        }
                SCOPED_TRACE(testing::Message() << name << " " << side << "@" << scale);
                ASSERT_GE(bottom, 0) << "nothing drawn";
                const int below = image.height() - 1 - bottom;
                const int after = image.width() - 1 - right;
                EXPECT_GT(top, 0);
                EXPECT_GT(below, 0);
                EXPECT_LE(std::abs(top - below), 2) << top << " above, " << below << " below";
                EXPECT_LE(std::abs(left - after), 2) << left << " left, " << after << " right";
            }
        }
    }
}

#include "StatusBarButtonTest.moc"
