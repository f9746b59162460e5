#include "engine/display/x11/XDesktopBackground.h"

#include "engine/display/x11/XcbReply.h"

#include <xcb/composite.h>
#include <xcb/xfixes.h>

#include <algorithm>

namespace {

xcb_atom_t atomOf(xcb_connection_t* c, const char* name, uint16_t length) {
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr));
    return atom ? atom->atom : 0;
}

} // namespace

XDesktopBackground::XDesktopBackground(xcb_connection_t* connection, xcb_window_t root,
                                       int screenWidth, int screenHeight, xcb_visualid_t visual,
                                       xcb_render_pictformat_t format)
    : connection_(connection)
    , root_(root)
    , screenWidth_(screenWidth)
    , screenHeight_(screenHeight)
    , visual_(visual)
    , format_(format) {
    const char wallpaper[] = "_XROOTPMAP_ID", setroot[] = "_XSETROOT_ID";
    wallpaperAtom_ = atomOf(connection_, wallpaper, sizeof wallpaper - 1);
    setrootAtom_ = atomOf(connection_, setroot, sizeof setroot - 1);
}

XDesktopBackground::~XDesktopBackground() {
    if (wallpaperPicture_)
        xcb_render_free_picture(connection_, wallpaperPicture_);
    if (probePicture_)
        xcb_render_free_picture(connection_, probePicture_);
    if (probe_)
        xcb_destroy_window(connection_, probe_);
}

bool XDesktopBackground::concerns(xcb_atom_t property) const {
    return property && (property == wallpaperAtom_ || property == setrootAtom_);
}

void XDesktopBackground::refresh(const xcb_rectangle_t& area) {
    readWallpaper();
    if (wallpaperPicture_)
        return;
    if (!probe_) {
        // Right of the screen: rows line up with the screen's, and nothing of it is ever seen.
        // Override-redirect: no window manager frames or moves it.
        probe_ = xcb_generate_id(connection_);
        const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe_, root_, int16_t(screenWidth_),
                          0, uint16_t(screenWidth_), uint16_t(screenHeight_), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        // Its own pixels, kept whole although it lies off the screen.
        xcb_composite_redirect_window(connection_, probe_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_map_window(connection_, probe_);
        probePicture_ = xcb_generate_id(connection_);
        xcb_render_create_picture(connection_, probePicture_, probe_, format_, 0, nullptr);
    }
    const int x0 = std::max<int>(area.x, 0), y0 = std::max<int>(area.y, 0);
    const int x1 = std::min(area.x + area.width, screenWidth_);
    const int y1 = std::min(area.y + area.height, screenHeight_);
    if (x0 < x1 && y0 < y1)
        xcb_clear_area(connection_, 0, probe_, int16_t(x0), int16_t(y0), uint16_t(x1 - x0),
                       uint16_t(y1 - y0));
}

void XDesktopBackground::readWallpaper() {
    xcb_pixmap_t pixmap = 0;
    if (wallpaperAtom_) {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, root_, wallpaperAtom_, XCB_ATOM_PIXMAP, 0, 1),
            nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) == 4)
            pixmap = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
    }
    if (pixmap == wallpaper_)
        return;
    if (wallpaperPicture_)
        xcb_render_free_picture(connection_, wallpaperPicture_);
    wallpaper_ = pixmap;
    wallpaperPicture_ = 0;
    if (!pixmap)
        return;
    // A pixmap someone else owns: it may be gone already, which only costs an error event.
    wallpaperPicture_ = xcb_generate_id(connection_);
    const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
    xcb_render_create_picture(connection_, wallpaperPicture_, pixmap, format_, XCB_RENDER_CP_REPEAT,
                              &repeat);
}
