// The floating panel on a real X server: the window-manager hints that keep it on every desktop,
// above other windows and out of the focus chain, and a visual with alpha; and the camera
// preview drawn as a disc of the test camera's picture.
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/AppViewModel.h"
#include "MivoltApp_Velnor/FloatingPanel.h"
#include "ModelEffects.h"
#include "ViewHarness.h"

#include <QGuiApplication>
#include <QRegion>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace MivoltApp_Velnor;

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = connection();
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<uint32_t> property(QWindow& window, const char* name) {
    xcb_connection_t* c = connection();
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, xcb_window_t(window.winId()), atom(name),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &std::free);
    if (!r || r->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return {values, values + xcb_get_property_value_length(r.get()) / 4};
}

bool contains(const std::vector<uint32_t>& values, uint32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

class FloatingPanelX11Test : public testing::Test {
protected:
    static void SetUpTestSuite() { AppPanels::useWithoutWindows(); }
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X server";
    }
};

TEST_F(FloatingPanelX11Test, isOnEveryDesktopAboveOthersAndNeverFocused) {
    FloatingPanel panel(QStringLiteral("ControlsPanel"));
    for (int round = 0; round < 2; ++round) { // the hints are set again at every show
        panel.orderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        const std::vector<uint32_t> state = property(panel, "_NET_WM_STATE");
        EXPECT_TRUE(contains(state, atom("_NET_WM_STATE_STICKY"))) << round;
        EXPECT_TRUE(contains(state, atom("_NET_WM_STATE_ABOVE"))) << round;
        // Never in a task bar, pager or window list.
        EXPECT_TRUE(contains(state, atom("_NET_WM_STATE_SKIP_TASKBAR"))) << round;
        EXPECT_TRUE(contains(state, atom("_NET_WM_STATE_SKIP_PAGER"))) << round;
        EXPECT_EQ(property(panel, "_NET_WM_DESKTOP"), std::vector<uint32_t>{0xFFFFFFFF});
        EXPECT_TRUE(
            contains(property(panel, "_NET_WM_WINDOW_TYPE"), atom("_NET_WM_WINDOW_TYPE_UTILITY")));
        // WM_HINTS: flags, then input; the input hint says "never give it the focus".
        const std::vector<uint32_t> hints = property(panel, "WM_HINTS");
        ASSERT_GE(hints.size(), 2u);
        EXPECT_TRUE(hints[0] & 1u);
        EXPECT_EQ(hints[1], 0u);
        panel.orderOut();
    }

    // A visual with an alpha channel, so the corners show what is behind.
    xcb_connection_t* c = connection();
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(panel.winId())), nullptr),
        &std::free);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->depth, 32);
}

TEST_F(FloatingPanelX11Test, cameraPreviewIsADiscOfTheSelectedCamera) {
    AppViewModel& model = AppViewModel::shared();
    model.setSelectedCamera(std::nullopt);
    ViewHarness view(QStringLiteral("CameraPreviewPanel"));
    const auto alphaAt = [&](int x, int y) {
        return qAlpha(view.panel().grabWindow().pixel(x, y));
    };
    // No camera: nothing at all, and no complaint.
    EXPECT_EQ(alphaAt(100, 100), 0);

    model.setSelectedCamera(MVCamera::preferred());
    ASSERT_TRUE(model.selectedCamera().has_value());
    EXPECT_TRUE(processEventsUntil([&] { return alphaAt(100, 100) == 255; }));
    // Clipped to the 200-point circle: the corners stay clear, the edge midpoints are drawn.
    const QImage image = view.panel().grabWindow();
    const double scale = image.width() / 200.0;
    for (QPoint corner : {QPoint(3, 3), QPoint(196, 3), QPoint(3, 196), QPoint(196, 196)})
        EXPECT_EQ(qAlpha(image.pixel(corner * scale)), 0) << corner.x() << "," << corner.y();
    for (QPoint edge : {QPoint(100, 4), QPoint(4, 100), QPoint(195, 100), QPoint(100, 195)})
        EXPECT_EQ(qAlpha(image.pixel(edge * scale)), 255) << edge.x() << "," << edge.y();
    EXPECT_EQ(view.qmlWarnings(), QStringList());
    model.setSelectedCamera(std::nullopt);
}

// The window takes clicks (and is drawn) only where its view draws: not in the transparent
// corners of a rounded panel, nowhere while the preview shows no camera.
TEST_F(FloatingPanelX11Test, theInputShapeFollowsWhatTheViewDraws) {
    FloatingPanel strip(QStringLiteral("ControlsPanel"));
    strip.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    const QRegion shape = strip.inputShape();
    const double dpr = strip.devicePixelRatio();
    const QSize size(qRound(strip.width() * dpr), qRound(strip.height() * dpr));
    EXPECT_TRUE(shape.contains(QPoint(size.width() / 2, size.height() / 2)));
    EXPECT_TRUE(shape.contains(QPoint(size.width() / 2, 0))) << "the straight top edge";
    for (QPoint corner : {QPoint(1, 1), QPoint(size.width() - 2, 1), QPoint(1, size.height() - 2),
                          QPoint(size.width() - 2, size.height() - 2)})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();

    AppViewModel& model = AppViewModel::shared();
    model.setSelectedCamera(std::nullopt);
    FloatingPanel preview(QStringLiteral("CameraPreviewPanel"));
    preview.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_TRUE(preview.inputShape().isEmpty()) << "no camera: nothing to see, nothing to click";
    model.setSelectedCamera(MVCamera::preferred());
    ASSERT_TRUE(model.selectedCamera().has_value());
    const QRegion disc = preview.inputShape();
    EXPECT_TRUE(disc.contains(QPoint(qRound(100 * dpr), qRound(100 * dpr))));
    EXPECT_FALSE(disc.contains(QPoint(qRound(10 * dpr), qRound(10 * dpr))));
    model.setSelectedCamera(std::nullopt);
}

} // namespace
