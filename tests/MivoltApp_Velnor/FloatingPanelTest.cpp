// The floating panel window: created hidden with its window kind, sized by its view, placed in
// desktop coordinates, dragged by its background; and the symbols its views draw.
#include "MivoltApp_Velnor/FloatingPanel.h"
#include "MivoltApp_Velnor/SymbolCatalog.h"
#include "ModelEffects.h"
#include "Platform/Screen.h"
#include "ViewHarness.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace MivoltApp_Velnor;

namespace {

class FloatingPanelTest : public testing::Test {
protected:
    void SetUp() override {
        const Screen screen =
            Screen::makeVirtual("left", QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055));
        Screen::injectLayout({screen}, screen);
    }
    void TearDown() override {
        Screen::resetLayout();
        qunsetenv("MIVOLT_TEST_AUTHORIZATION");
    }
};

TEST_F(FloatingPanelTest, isCreatedHiddenAsABorderlessTransparentToolWindow) {
    FloatingPanel panel(QStringLiteral("ControlsPanel"));
    ASSERT_NE(panel.content(), nullptr);
    EXPECT_FALSE(panel.isVisible());
    const Qt::WindowFlags flags = panel.flags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(panel.color().alpha(), 0);
    EXPECT_EQ(panel.format().alphaBufferSize(), 8);
    // The size is the view's.
    EXPECT_EQ(panel.size(), QSize(qRound(panel.content()->implicitWidth()),
                                  qRound(panel.content()->implicitHeight())));

    panel.orderFront();
    EXPECT_TRUE(panel.isVisible());
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(FloatingPanelTest, framesAreInDesktopCoordinates) {
    FloatingPanel panel(QStringLiteral("CameraPreviewPanel"));
    ASSERT_EQ(panel.size(), QSize(200, 200));
    panel.setFrameOrigin({24, 49});
    EXPECT_EQ(panel.position(), QPoint(24, 1080 - 49 - 200));
    EXPECT_EQ(panel.frame(), (Rect{{24, 49}, {200, 200}}));
}

TEST_F(FloatingPanelTest, followsTheSizeOfItsView) {
    qputenv("MIVOLT_TEST_AUTHORIZATION", "camera=denied");
    ViewHarness view(QStringLiteral("MainPanel"));
    const QSize permissions = view.panel().size();
    qputenv("MIVOLT_TEST_AUTHORIZATION", "granted");
    view.root()->setProperty("refreshUI", 1); // the pickers face is smaller
    ASSERT_TRUE(processEventsUntil([&] { return view.panel().size() != permissions; }));
    view.settle();
    EXPECT_EQ(view.panel().size(),
              QSize(qRound(view.root()->width()), qRound(view.root()->height())));
    EXPECT_LT(view.panel().height(), permissions.height());
}

TEST_F(FloatingPanelTest, isDraggedByItsBackgroundButNotByItsControls) {
    qputenv("MIVOLT_TEST_AUTHORIZATION", "granted");
    ViewHarness view(QStringLiteral("MainPanel"));
    FloatingPanel& panel = view.panel();
    const QPoint start = panel.position();

    // The quit button takes its press: no move.
    QQuickItem* quit = view.item("quitButton");
    const QPoint onQuit =
        quit->mapToScene(QPointF(quit->width() / 2, quit->height() / 2)).toPoint();
    QTest::mousePress(&panel, Qt::LeftButton, {}, onQuit);
    QTest::mouseMove(&panel, onQuit + QPoint(40, 20));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, onQuit + QPoint(40, 20));
    EXPECT_EQ(panel.position(), start);

    // The padding at the left edge is background. A click there without a drag (a tap, a
    // synthetic click) moves nothing, neither then nor with the pointer afterwards; nor does a
    // press that moves less than the drag distance.
    const QPoint onBackground(6, panel.height() / 2);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, onBackground);
    QTest::mouseMove(&panel, onBackground + QPoint(60, 40));
    EXPECT_EQ(panel.position(), start);
    QTest::mousePress(&panel, Qt::LeftButton, {}, onBackground);
    QTest::mouseMove(&panel, onBackground + QPoint(1, 1));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, onBackground + QPoint(1, 1));
    QTest::mouseMove(&panel, onBackground + QPoint(60, 40));
    EXPECT_EQ(panel.position(), start);

    // A drag moves it.
    QTest::mousePress(&panel, Qt::LeftButton, {}, onBackground);
    QTest::mouseMove(&panel, onBackground + QPoint(50, 30));
    // The window has moved with the pointer: the pointer is where it was pressed in it.
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, onBackground);
    EXPECT_EQ(panel.position(), start + QPoint(50, 30));
    EXPECT_EQ(view.qmlWarnings(), QStringList());
}

TEST(SymbolCatalog, everySymbolIsOneGlyphOfTheIconFont) {
    ASSERT_FALSE(SymbolCatalog::fontFamily().isEmpty());
    const QStringList names = SymbolCatalog::names();
    for (const char* used :
         {"staroflife", "video", "video.slash", "microphone", "microphone.slash", "accessibility",
          "laptopcomputer", "laptopcomputer.slash", "display", "checkmark.circle.fill",
          "exclamationmark.triangle.fill", "stop.fill", "square.fill", "circle.fill", "play.fill",
          "pause.fill", "arrow.clockwise", "trash"})
        EXPECT_TRUE(names.contains(used)) << used;

    for (const QString& name : names) {
        // A ligature the font knows becomes a single glyph; an unknown one stays letters.
        QTextLayout layout(SymbolCatalog::glyph(name), SymbolCatalog::font(24));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_EQ(runs.size(), 1) << name.toStdString();
        EXPECT_EQ(runs.front().glyphIndexes().size(), 1) << name.toStdString();
        EXPECT_EQ(runs.front().rawFont().familyName(), SymbolCatalog::fontFamily());
    }
    EXPECT_TRUE(SymbolCatalog::glyph("no.such.symbol").isEmpty());
}

TEST(SymbolCatalog, drawsASymbolAsAnImage) {
    const QImage image = SymbolCatalog::image("video", 32, Qt::black);
    ASSERT_EQ(image.size(), QSize(32, 32));
    int inked = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            inked += qAlpha(image.pixel(x, y)) > 128;
    EXPECT_GT(inked, 32 * 32 / 10);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

} // namespace
