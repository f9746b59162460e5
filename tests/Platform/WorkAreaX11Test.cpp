// The work area of each monitor, read from the X server at once: a dock's partial strut along
// the bottom of the left monitor takes space from that monitor only; a plain strut takes its
// whole edge; a window without struts takes nothing. On the X server of ./test.
#include "Platform/X11Desktop.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace {

xcb_connection_t* x11() {
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// A top-level window that reserves space as a panel does.
class Dock {
public:
    Dock(const char* property, std::vector<uint32_t> strut) {
        window_.setFlags(Qt::FramelessWindowHint);
        window_.resize(10, 10);
        window_.create();
        xcb_connection_t* c = x11();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window_.winId()),
                            atom(c, property), XCB_ATOM_CARDINAL, 32, uint32_t(strut.size()),
                            strut.data());
        window_.show();
        xcb_aux_sync(c);
    }

private:
    static void xcb_aux_sync(xcb_connection_t* c) {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    QWindow window_;
};

} // namespace

TEST(WorkAreaX11Test, EachMonitorLosesOnlyTheSpaceReservedAlongItsOwnEdges) {
    if (QGuiApplication::platformName() != "xcb" || !x11())
        GTEST_SKIP() << "needs an X server";
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x11())).data;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    // Two monitors side by side on the one X screen.
    const QRect left(0, 0, width / 2, height);
    const QRect right(width / 2, 0, width - width / 2, height);
    ASSERT_EQ(X11Desktop::workArea(left), left) << "nothing reserved yet";

    // A 32-pixel panel at the bottom of the left monitor.
    Dock bottom("_NET_WM_STRUT_PARTIAL",
                {0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, uint32_t(width / 2 - 1)});
    EXPECT_EQ(X11Desktop::workArea(left), QRect(0, 0, width / 2, height - 32));
    EXPECT_EQ(X11Desktop::workArea(right), right) << "the panel is not along its edge";

    // A plain strut at the top spans the whole edge: both monitors.
    Dock top("_NET_WM_STRUT", {0, 0, 24, 0});
    EXPECT_EQ(X11Desktop::workArea(left), QRect(0, 24, width / 2, height - 32 - 24));
    EXPECT_EQ(X11Desktop::workArea(right), QRect(width / 2, 24, width - width / 2, height - 24));

    // A panel at the right edge of the screen belongs to the right monitor.
    Dock side("_NET_WM_STRUT_PARTIAL", {0, 40, 0, 0, 0, 0, 0, uint32_t(height - 1), 0, 0, 0, 0});
    EXPECT_EQ(X11Desktop::workArea(right),
              QRect(width / 2, 24, width - width / 2 - 40, height - 24));
    EXPECT_EQ(X11Desktop::workArea(left), QRect(0, 24, width / 2, height - 32 - 24));
}
