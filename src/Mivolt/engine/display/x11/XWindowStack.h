#pragma once

#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/types.h>

#include <unordered_map>
#include <vector>

// The top-level windows of an X screen in stacking order, and where the windows of this process
// show on it (inside each one's shape, less what windows of others cover). Only the windows of
// others that lie beneath ours are redirected, each with a Render picture of its own contents
// (covered parts included) and a Damage object: what lies beneath our windows is painted from
// them over a plain copy of the screen. With no window of ours on the screen nothing is
// redirected at all.
class XWindowStack {
public:
    struct Extensions {
        bool res = false;    // X-Resource 1.2: the process behind each client
        bool damage = false; // Damage: what changed in each window
    };
    XWindowStack(xcb_connection_t* connection, xcb_window_t root, Extensions extensions);
    ~XWindowStack();
    XWindowStack(const XWindowStack&) = delete;
    XWindowStack& operator=(const XWindowStack&) = delete;

    // A window of ours that is no part of the desktop (it is neither drawn nor left out).
    void ignore(xcb_window_t window) { ignored_ = window; }
    // Re-reads the list after windows were created, moved, restacked, mapped, unmapped or
    // reshaped, redirects what now lies beneath our windows and lets go of what no longer does.
    void refresh();
    // Forgets which windows are ours: a reparenting window manager moved a client window into
    // a frame, which then belongs to the client's process.
    void forgetOwners();
    // A top-level window was destroyed: its entry goes at once. The server hands a departed
    // client's ids to the next one, so a new window may come with this id before the next
    // refresh(), and must not inherit the old one's (freed) picture and owner.
    void forget(xcb_window_t window);
    // Adds what the damage event reports beneath our windows (root coordinates) to `dirty`;
    // false when the damage belongs to none of the windows followed here.
    bool takeDamage(const xcb_damage_notify_event_t& event, xcb_xfixes_region_t dirty);
    // Where our windows show, root coordinates (a region that refresh() keeps up to date).
    xcb_xfixes_region_t ours() const { return ours_; }
    // The bounding box of ours(); empty when no window of ours shows.
    const xcb_rectangle_t& oursExtents() const { return oursExtents_; }
    bool anyOurs() const { return oursExtents_.width && oursExtents_.height; }
    // Paints what lies beneath our windows over `target` (origin at (originX, originY) of the
    // root), inside `clip` (target coordinates): `background` (root coordinates), then the
    // windows of others from the bottom up, each inside its shape.
    void compose(xcb_render_picture_t target, xcb_xfixes_region_t clip, int originX, int originY,
                 xcb_render_picture_t background);
    // A ShapeNotify: one of our windows changed its shape, after which refresh() is due.
    bool isShapeNotify(uint8_t responseType) const { return shape_ && responseType == shapeEvent_; }
    // Windows of ours on the screen.
    int excludedCount() const;
    // Windows of others redirected because they lie beneath ours.
    int redirectedCount() const;
    // The Render format of a visual (0 for none).
    xcb_render_pictformat_t formatOf(xcb_visualid_t visual) const;

private:
    struct Window {
        int x = 0, y = 0, width = 0, height = 0; // the inside, in root coordinates
        int border = 0;
        bool viewable = false;
        bool alpha = false;
        bool ownerKnown = false;
        bool excluded = false;
        bool redirected = false;
        xcb_visualid_t visual = 0;
        xcb_render_picture_t picture = 0;
        xcb_damage_damage_t damage = 0;
    };
    struct Format {
        xcb_render_pictformat_t id;
        bool alpha;
    };
    bool ownedByThisProcess(xcb_window_t window);
    pid_t processOf(xcb_window_t window);
    // Follows or lets go of a window of others.
    bool readTree();
    void updateOurs();
    void follow(xcb_window_t id, Window& window);
    void release(xcb_window_t id, Window& window);
    // The window's bounding shape (border included) into `region`, root coordinates.
    void shapeOf(xcb_window_t id, const Window& window, xcb_xfixes_region_t region);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    Extensions extensions_;
    pid_t ownPid_;
    xcb_atom_t netWmPid_ = 0;
    xcb_window_t ignored_ = 0;
    uint8_t shapeEvent_ = 0;
    bool shape_ = false;
    xcb_xfixes_region_t scratch_, shapeRegion_, ours_;
    xcb_rectangle_t oursExtents_{};
    std::unordered_map<xcb_visualid_t, Format> formats_;
    std::unordered_map<xcb_window_t, Window> windows_;
    std::vector<xcb_window_t> order_; // bottom to top
};
