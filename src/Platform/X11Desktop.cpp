#include "Platform/X11Desktop.h"

#include <QGuiApplication>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> adopt(T* reply) {
    return Reply<T>(reply, &std::free);
}

xcb_connection_t* connection() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto reply = adopt(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A 32-bit list property (atoms, windows, cardinals).
std::vector<uint32_t> listProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                   xcb_atom_t type) {
    auto reply = adopt(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The window manager's clients, empty when no EWMH window manager runs.
std::vector<uint32_t> managedClients(xcb_connection_t* c) {
    const xcb_window_t root = rootWindow(c);
    if (listProperty(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty())
        return {};
    return listProperty(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
}

} // namespace

bool X11Desktop::isAvailable() {
    return connection() != nullptr;
}

void X11Desktop::markAsFloatingPanel(quintptr window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const auto w = xcb_window_t(window);
    const xcb_atom_t wmState = atom(c, "_NET_WM_STATE");
    std::vector<uint32_t> states = listProperty(c, w, wmState, XCB_ATOM_ATOM);
    for (const char* name :
         {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t state = atom(c, name);
        if (state != XCB_ATOM_NONE &&
            std::find(states.begin(), states.end(), state) == states.end())
            states.push_back(state);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL,
                        32, 1, &allDesktops);
    xcb_flush(c);
}

void X11Desktop::setShape(quintptr window, const QRegion& region) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : region)
        rects.push_back(
            {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    // The bounding shape too: window managers shape their frame after it, and a frame left
    // rectangular would take the clicks the window lets through.
    for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED,
                             xcb_window_t(window), 0, 0, uint32_t(rects.size()), rects.data());
    xcb_flush(c);
}

quintptr X11Desktop::topLevelOf(quintptr window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return 0;
    const std::vector<uint32_t> clients = managedClients(c);
    const xcb_window_t root = rootWindow(c);
    auto w = xcb_window_t(window);
    while (w != XCB_WINDOW_NONE) {
        if (std::find(clients.begin(), clients.end(), w) != clients.end())
            return w;
        auto tree = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == root)
            return clients.empty() ? w : 0;
        w = tree->parent;
    }
    return 0;
}

void X11Desktop::stackBelow(quintptr window, quintptr sibling) {
    xcb_connection_t* c = connection();
    if (!c || !window || !sibling || window == sibling)
        return;
    if (!managedClients(c).empty()) {
        // A window manager stacks by layers and ignores or mishandles siblings of other
        // applications (openbox crashed on _NET_RESTACK_WINDOW with one): ask it to lower the
        // window within its layer, which keeps it above ordinary windows and below docks.
        // Lowering the panels one after the other in the caller's order keeps their order.
        const uint32_t values[] = {XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        const uint32_t values[] = {uint32_t(sibling), XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, xcb_window_t(window),
                             XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    xcb_flush(c);
}

std::optional<QColor> X11Desktop::colourAround(const QRect& rect, int width) {
    xcb_connection_t* c = connection();
    if (!c || rect.isEmpty() || width <= 0)
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return std::nullopt;
    const QRect area =
        rect.adjusted(-width, -width, width, width)
            .intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    if (area.isEmpty())
        return std::nullopt;
    auto image = adopt(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()),
                      int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < area.width() * area.height() * 4)
        return std::nullopt;
    // 24- and 32-bit visuals store pixels as 32-bit BGRx on every server we meet.
    const uint8_t* data = xcb_get_image_data(image.get());
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            if (rect.contains(area.x() + x, area.y() + y))
                continue;
            const uint8_t* p = data + 4 * (y * area.width() + x);
            b += p[0];
            g += p[1];
            r += p[2];
            ++n;
        }
    }
    if (n == 0)
        return std::nullopt;
    return QColor(int(r / n), int(g / n), int(b / n));
}

std::optional<QColor> X11Desktop::systemTrayForeground() {
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    const QByteArray selection =
        "_NET_SYSTEM_TRAY_S" + QByteArray::number(0); // the default screen of our connection
    auto owner = adopt(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, atom(c, selection.constData())), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    const std::vector<uint32_t> colours =
        listProperty(c, owner->owner, atom(c, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL);
    if (colours.size() < 3)
        return std::nullopt;
    return QColor::fromRgb(
        QRgba64::fromRgba64(quint16(colours[0]), quint16(colours[1]), quint16(colours[2]), 0xFFFF));
}

std::optional<QRect> X11Desktop::workArea(const QRect& monitor) {
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int rootWidth = screen->width_in_pixels;
    const int rootHeight = screen->height_in_pixels;
    std::vector<uint32_t> windows = managedClients(c);
    if (windows.empty()) {
        // No window manager: docks are children of the root.
        auto tree = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    const xcb_atom_t partialAtom = atom(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strutAtom = atom(c, "_NET_WM_STRUT");
    const auto overlaps = [](int start, int end, int from, int to) {
        return start <= to && end >= from;
    };
    int left = monitor.left();
    int right = monitor.right();
    int top = monitor.top();
    int bottom = monitor.bottom();
    for (const uint32_t window : windows) {
        std::vector<uint32_t> strut = listProperty(c, window, partialAtom, XCB_ATOM_CARDINAL);
        if (strut.size() < 12) {
            strut = listProperty(c, window, strutAtom, XCB_ATOM_CARDINAL);
            if (strut.size() < 4)
                continue;
            // Without ranges a strut spans its whole edge.
            strut.resize(12);
            strut[4] = strut[6] = strut[8] = strut[10] = 0;
            strut[5] = strut[7] = uint32_t(rootHeight - 1);
            strut[9] = strut[11] = uint32_t(rootWidth - 1);
        }
        const int l = int(strut[0]), r = int(strut[1]), t = int(strut[2]), b = int(strut[3]);
        if (l > 0 && overlaps(int(strut[4]), int(strut[5]), monitor.top(), monitor.bottom()) &&
            l > monitor.left())
            left = std::max(left, l);
        if (r > 0 && overlaps(int(strut[6]), int(strut[7]), monitor.top(), monitor.bottom()) &&
            rootWidth - r <= monitor.right())
            right = std::min(right, rootWidth - r - 1);
        if (t > 0 && overlaps(int(strut[8]), int(strut[9]), monitor.left(), monitor.right()) &&
            t > monitor.top())
            top = std::max(top, t);
        if (b > 0 && overlaps(int(strut[10]), int(strut[11]), monitor.left(), monitor.right()) &&
            rootHeight - b <= monitor.bottom())
            bottom = std::min(bottom, rootHeight - b - 1);
    }
    if (right < left || bottom < top)
        return monitor;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
