#pragma once

#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/types.h>

#include <unordered_map>
#include <vector>

// The top-level windows of an X screen in stacking order, each with a Render picture of its
// own contents (the windows are redirected, so covered parts are there too) and a Damage
// object. Draws the screen from them, leaving out the windows of this process.
class XWindowStack {
public:
    struct Extensions {
        bool res = false;    // X-Resource 1.2: the process behind each client
        bool damage = false; // Damage: what changed in each window
    };
    XWindowStack(xcb_connection_t* connection, xcb_window_t root, Extensions extensions,
                 bool excludeOwnProcess);
    ~XWindowStack();
    XWindowStack(const XWindowStack&) = delete;
    XWindowStack& operator=(const XWindowStack&) = delete;

    // Re-reads the list after windows were created, moved, restacked, mapped or unmapped.
    void refresh();
    // Forgets which windows are ours: a reparenting window manager moved a client window into
    // a frame, which then belongs to the client's process.
    void forgetOwners();
    // A top-level window was destroyed: its entry goes at once. The server hands a departed
    // client's ids to the next one, so a new window may come with this id before the next
    // refresh(), and must not inherit the old one's (freed) picture and owner.
    void forget(xcb_window_t window);
    // Adds what the damage event reports (in root coordinates) to `dirty`; false when the
    // damage belongs to none of our windows.
    bool takeDamage(const xcb_damage_notify_event_t& event, xcb_xfixes_region_t dirty);
    // Composes the windows that are not left out over `target`, whose origin is at
    // (originX, originY) of the root; `width` x `height` is the part that matters.
    void compose(xcb_render_picture_t target, int originX, int originY, int width,
                 int height) const;
    int excludedCount() const;
    // Where the windows leave nothing of their own below them (windows left out, translucent
    // windows), in the coordinates of `compose`: to be cleared first.
    std::vector<xcb_rectangle_t> uncovered(int originX, int originY) const;
    // Where any window is on the screen, in the same coordinates: the root's own pixels there
    // hold what the server drew of the windows, ours included.
    std::vector<xcb_rectangle_t> covered(int originX, int originY) const;
    // The Render format of a visual (0 for none).
    xcb_render_pictformat_t formatOf(xcb_visualid_t visual) const;

private:
    struct Window {
        int x = 0, y = 0, width = 0, height = 0; // the inside, in root coordinates
        bool viewable = false;
        bool alpha = false;
        bool ownerKnown = false;
        bool excluded = false;
        xcb_render_picture_t picture = 0;
        xcb_damage_damage_t damage = 0;
    };
    struct Format {
        xcb_render_pictformat_t id;
        bool alpha;
    };
    bool ownedByThisProcess(xcb_window_t window);
    pid_t processOf(xcb_window_t window);
    void release(Window& window);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    Extensions extensions_;
    bool excludeOwnProcess_;
    pid_t ownPid_;
    xcb_atom_t netWmPid_ = 0;
    xcb_xfixes_region_t scratch_;
    std::unordered_map<xcb_visualid_t, Format> formats_;
    std::unordered_map<xcb_window_t, Window> windows_;
    std::vector<xcb_window_t> order_; // bottom to top
};
