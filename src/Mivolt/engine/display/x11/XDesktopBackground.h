#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

// What the desktop shows where no window is, as a Render picture in root coordinates: the
// wallpaper pixmap a desktop publishes (_XROOTPMAP_ID), else the root window's own background
// (a colour, as `xsetroot -solid` sets, or a tiled pixmap). X has no request that reads a
// window's background, so the server paints it for us into a window of ours whose background
// is its parent's (ParentRelative): mapped beside the screen and redirected, so that it never
// shows nor takes input while its pixels stay readable. Its tile lines up with the screen's
// when the tile's width divides the screen's; a colour always does.
class XDesktopBackground {
public:
    XDesktopBackground(xcb_connection_t* connection, xcb_window_t root, int screenWidth,
                       int screenHeight, xcb_visualid_t visual, xcb_render_pictformat_t format);
    ~XDesktopBackground();
    XDesktopBackground(const XDesktopBackground&) = delete;
    XDesktopBackground& operator=(const XDesktopBackground&) = delete;

    // Whether a property change on the root may have changed the background.
    bool concerns(xcb_atom_t property) const;
    // Reads the published wallpaper again and has the root's background painted anew into
    // `area` (root coordinates) of the window that holds it.
    void refresh(const xcb_rectangle_t& area);
    // The background, source coordinates = root coordinates. 0 before the first refresh().
    xcb_render_picture_t picture() const {
        return wallpaperPicture_ ? wallpaperPicture_ : probePicture_;
    }
    // The window that holds the root's background (to be left out of the window stack).
    xcb_window_t probe() const { return probe_; }

private:
    void readWallpaper();

    xcb_connection_t* connection_;
    xcb_window_t root_;
    int screenWidth_, screenHeight_;
    xcb_visualid_t visual_;
    xcb_render_pictformat_t format_;
    xcb_atom_t wallpaperAtom_ = 0; // _XROOTPMAP_ID
    xcb_atom_t setrootAtom_ = 0;   // _XSETROOT_ID, which xsetroot changes with the background
    xcb_pixmap_t wallpaper_ = 0;
    xcb_render_picture_t wallpaperPicture_ = 0;
    xcb_window_t probe_ = 0;
    xcb_render_picture_t probePicture_ = 0;
};
