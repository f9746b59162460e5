#include "engine/display/x11/XWindowStack.h"

#include "engine/display/x11/XcbReply.h"

#include <xcb/composite.h>
#include <xcb/res.h>
#include <xcb/shape.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

bool intersects(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

} // namespace

XWindowStack::XWindowStack(xcb_connection_t* connection, xcb_window_t root, Extensions extensions)
    : connection_(connection)
    , root_(root)
    , extensions_(extensions)
    , ownPid_(getpid())
    , scratch_(xcb_generate_id(connection))
    , shapeRegion_(xcb_generate_id(connection))
    , ours_(xcb_generate_id(connection)) {
    for (xcb_xfixes_region_t r : {scratch_, shapeRegion_, ours_})
        xcb_xfixes_create_region(connection_, r, 0, nullptr);
    XcbReply<xcb_render_query_pict_formats_reply_t> reply(xcb_render_query_pict_formats_reply(
        connection_, xcb_render_query_pict_formats(connection_), nullptr));
    if (reply) {
        std::unordered_map<xcb_render_pictformat_t, bool> alpha;
        for (auto it = xcb_render_query_pict_formats_formats_iterator(reply.get()); it.rem;
             xcb_render_pictforminfo_next(&it))
            alpha[it.data->id] = it.data->direct.alpha_mask != 0;
        for (auto s = xcb_render_query_pict_formats_screens_iterator(reply.get()); s.rem;
             xcb_render_pictscreen_next(&s))
            for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
                 xcb_render_pictdepth_next(&d))
                for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                     xcb_render_pictvisual_next(&v))
                    formats_[v.data->visual] = {v.data->format, alpha[v.data->format]};
    }
    if (!extensions_.res) {
        const char name[] = "_NET_WM_PID";
        XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 1, sizeof name - 1, name), nullptr));
        netWmPid_ = atom ? atom->atom : 0;
    }
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    if (shape && shape->present) {
        XcbReply<xcb_shape_query_version_reply_t> v(xcb_shape_query_version_reply(
            connection_, xcb_shape_query_version(connection_), nullptr));
        shape_ = v != nullptr;
        shapeEvent_ = uint8_t(shape->first_event + XCB_SHAPE_NOTIFY);
    }
}

XWindowStack::~XWindowStack() {
    for (auto& [id, window] : windows_)
        release(id, window);
    for (xcb_xfixes_region_t r : {scratch_, shapeRegion_, ours_})
        xcb_xfixes_destroy_region(connection_, r);
}

void XWindowStack::follow(xcb_window_t id, Window& w) {
    if (w.redirected)
        return;
    const auto format = formats_.find(w.visual);
    if (format == formats_.end())
        return;
    // Automatic redirection: the screen stays as it is, and the window gets contents of its
    // own, also where ours cover it. A compositing manager's redirection stays in force too.
    xcb_composite_redirect_window(connection_, id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    w.redirected = true;
    w.alpha = format->second.alpha;
    w.picture = xcb_generate_id(connection_);
    // IncludeInferiors: a window's children (a frame's client) are part of its picture.
    const uint32_t mode = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_render_create_picture(connection_, w.picture, id, format->second.id,
                              XCB_RENDER_CP_SUBWINDOW_MODE, &mode);
    if (extensions_.damage) {
        w.damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, w.damage, id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
}

void XWindowStack::release(xcb_window_t id, Window& w) {
    // The server frees all three with a destroyed window; errors for those are dropped as
    // events.
    if (w.picture)
        xcb_render_free_picture(connection_, w.picture);
    if (w.damage)
        xcb_damage_destroy(connection_, w.damage);
    if (w.redirected)
        xcb_composite_unredirect_window(connection_, id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    w.picture = 0;
    w.damage = 0;
    w.redirected = false;
}

void XWindowStack::forgetOwners() {
    for (auto& [id, window] : windows_)
        window.ownerKnown = false;
}

void XWindowStack::forget(xcb_window_t window) {
    const auto it = windows_.find(window);
    if (it == windows_.end())
        return;
    // Gone with the window: nothing to free or unredirect.
    it->second.picture = it->second.damage = 0;
    it->second.redirected = false;
    windows_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
}

void XWindowStack::shapeOf(xcb_window_t id, const Window& w, xcb_xfixes_region_t region) {
    if (shape_) {
        // Made anew under the same id; relative to the window's origin, inside its border.
        xcb_xfixes_destroy_region(connection_, region);
        xcb_xfixes_create_region_from_window(connection_, region, id, XCB_SHAPE_SK_BOUNDING);
        xcb_xfixes_translate_region(connection_, region, int16_t(w.x), int16_t(w.y));
        return;
    }
    const xcb_rectangle_t r{int16_t(w.x - w.border), int16_t(w.y - w.border),
                            uint16_t(w.width + 2 * w.border), uint16_t(w.height + 2 * w.border)};
    xcb_xfixes_set_region(connection_, region, 1, &r);
}

void XWindowStack::refresh() {
    if (readTree())
        updateOurs();
}

// The root's children in stacking order, each one's geometry and whether it is ours; windows
// that are gone let go of; false when the tree cannot be read (nothing changed then).
bool XWindowStack::readTree() {
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());

    std::vector<xcb_get_window_attributes_cookie_t> attributes(n);
    std::vector<xcb_get_geometry_cookie_t> geometry(n);
    for (int i = 0; i < n; ++i) {
        attributes[i] = xcb_get_window_attributes(connection_, children[i]);
        geometry[i] = xcb_get_geometry(connection_, children[i]);
    }
    std::unordered_set<xcb_window_t> present;
    order_.clear();
    for (int i = 0; i < n; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(connection_, attributes[i], nullptr));
        XcbReply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(connection_, geometry[i], nullptr));
        const xcb_window_t id = children[i];
        if (!a || !g || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || id == ignored_)
            continue; // gone meanwhile, or nothing to see
        present.insert(id);
        order_.push_back(id);
        Window& w = windows_[id];
        w.border = g->border_width;
        w.x = g->x + g->border_width;
        w.y = g->y + g->border_width;
        w.width = g->width;
        w.height = g->height;
        w.visual = a->visual;
        w.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        if (!w.ownerKnown) {
            w.excluded = ownedByThisProcess(id);
            w.ownerKnown = true;
            if (w.excluded && shape_)
                xcb_shape_select_input(connection_, id, 1); // a new shape: where ours show
        }
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (present.count(it->first)) {
            ++it;
        } else {
            release(it->first, it->second);
            it = windows_.erase(it);
        }
    }
    return true;
}

// Where ours show (`ours_` and its extents), and which windows of others are followed for it.
void XWindowStack::updateOurs() {
    // Where ours show: each one's shape less the windows of others above it. A window of others
    // is needed where it lies beneath one of ours.
    xcb_xfixes_set_region(connection_, ours_, 0, nullptr);
    std::unordered_set<xcb_window_t> needed;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        const Window& e = windows_.at(order_[i]);
        if (!e.excluded || !e.viewable)
            continue;
        shapeOf(order_[i], e, scratch_);
        for (std::size_t j = 0; j < order_.size(); ++j) {
            const Window& w = windows_.at(order_[j]);
            if (w.excluded || !w.viewable ||
                !intersects(w.x - w.border, w.y - w.border, w.width + 2 * w.border,
                            w.height + 2 * w.border, e.x - e.border, e.y - e.border,
                            e.width + 2 * e.border, e.height + 2 * e.border))
                continue;
            if (j > i) {
                shapeOf(order_[j], w, shapeRegion_);
                xcb_xfixes_subtract_region(connection_, scratch_, shapeRegion_, scratch_);
            } else {
                needed.insert(order_[j]);
            }
        }
        xcb_xfixes_union_region(connection_, ours_, scratch_, ours_);
    }
    for (xcb_window_t id : order_) {
        Window& w = windows_.at(id);
        if (needed.count(id))
            follow(id, w);
        else
            release(id, w);
    }
    XcbReply<xcb_xfixes_fetch_region_reply_t> extents(xcb_xfixes_fetch_region_reply(
        connection_, xcb_xfixes_fetch_region(connection_, ours_), nullptr));
    oursExtents_ = extents ? extents->extents : xcb_rectangle_t{};
}

bool XWindowStack::takeDamage(const xcb_damage_notify_event_t& event, xcb_xfixes_region_t dirty) {
    const auto it = windows_.find(event.drawable);
    if (it == windows_.end() || it->second.damage != event.damage)
        return false;
    // Taking the damage re-arms the report for the next change. What shows on the screen comes
    // with the root's damage; only the part beneath ours is added here.
    xcb_damage_subtract(connection_, event.damage, XCB_NONE, scratch_);
    xcb_xfixes_translate_region(connection_, scratch_, int16_t(it->second.x),
                                int16_t(it->second.y));
    xcb_xfixes_intersect_region(connection_, scratch_, ours_, scratch_);
    xcb_xfixes_union_region(connection_, dirty, scratch_, dirty);
    return true;
}

void XWindowStack::compose(xcb_render_picture_t target, xcb_xfixes_region_t clip, int originX,
                           int originY, xcb_render_picture_t background) {
    // Inside ours and the clip, in target coordinates.
    xcb_xfixes_copy_region(connection_, ours_, scratch_);
    xcb_xfixes_translate_region(connection_, scratch_, int16_t(-originX), int16_t(-originY));
    xcb_xfixes_intersect_region(connection_, scratch_, clip, scratch_);
    const xcb_rectangle_t& box = oursExtents_;
    if (background) {
        xcb_xfixes_set_picture_clip_region(connection_, target, scratch_, 0, 0);
        xcb_render_composite(connection_, XCB_RENDER_PICT_OP_SRC, background, XCB_NONE, target,
                             box.x, box.y, 0, 0, int16_t(box.x - originX), int16_t(box.y - originY),
                             box.width, box.height);
    }
    for (xcb_window_t id : order_) {
        const Window& w = windows_.at(id);
        if (!w.viewable || !w.picture)
            continue;
        // Each inside its own shape: outside it, its pixmap holds nothing that shows.
        shapeOf(id, w, shapeRegion_);
        xcb_xfixes_translate_region(connection_, shapeRegion_, int16_t(-originX),
                                    int16_t(-originY));
        xcb_xfixes_intersect_region(connection_, shapeRegion_, scratch_, shapeRegion_);
        xcb_xfixes_set_picture_clip_region(connection_, target, shapeRegion_, 0, 0);
        xcb_render_composite(connection_,
                             w.alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, w.picture,
                             XCB_NONE, target, 0, 0, 0, 0, int16_t(w.x - originX),
                             int16_t(w.y - originY), uint16_t(w.width), uint16_t(w.height));
    }
    xcb_xfixes_set_picture_clip_region(connection_, target, XCB_NONE, 0, 0);
}

xcb_render_pictformat_t XWindowStack::formatOf(xcb_visualid_t visual) const {
    const auto it = formats_.find(visual);
    return it == formats_.end() ? 0 : it->second.id;
}

int XWindowStack::excludedCount() const {
    int n = 0;
    for (xcb_window_t id : order_)
        n += windows_.at(id).excluded && windows_.at(id).viewable;
    return n;
}

int XWindowStack::redirectedCount() const {
    int n = 0;
    for (xcb_window_t id : order_)
        n += windows_.at(id).redirected;
    return n;
}

// A frame of a reparenting window manager belongs to the window manager; the client window
// inside it tells whose window it is.
bool XWindowStack::ownedByThisProcess(xcb_window_t window) {
    if (processOf(window) == ownPid_)
        return true;
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0, n = xcb_query_tree_children_length(tree.get()); i < n; ++i)
        if (processOf(children[i]) == ownPid_)
            return true;
    return false;
}

// X-Resource asks the server which process made the window (the peer of its client's socket),
// so it also covers windows that carry no _NET_WM_PID: override-redirect menus and tool-tips
// of any toolkit, and windows of libraries that set no properties. _NET_WM_PID, which each
// client writes about itself, is the fallback where the server has no X-Resource.
pid_t XWindowStack::processOf(xcb_window_t window) {
    if (extensions_.res) {
        xcb_res_client_id_spec_t client{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        XcbReply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
            connection_, xcb_res_query_client_ids(connection_, 1, &client), nullptr));
        if (!reply)
            return -1;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            const auto& [id, length] = *it.data;
            if (id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID &&
                xcb_res_client_id_value_value_length(it.data) == 1)
                return pid_t(*xcb_res_client_id_value_value(it.data));
        }
        return -1;
    }
    if (!netWmPid_)
        return -1;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, netWmPid_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return -1;
    uint32_t pid;
    std::memcpy(&pid, xcb_get_property_value(reply.get()), 4);
    return pid_t(pid);
}
