#include "engine/display/x11/XScreenCapture.h"

#include "engine/display/x11/XCursorOverlay.h"
#include "engine/display/x11/XDesktopBackground.h"
#include "engine/display/x11/XShmFrame.h"
#include "engine/display/x11/XWindowStack.h"
#include "engine/display/x11/XcbReply.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/res.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

bool present(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

// Full-width bands of rows that cover the rectangles, each row once.
std::vector<XShmFrame::Rows> bandsOf(const xcb_rectangle_t* rects, int n) {
    std::vector<XShmFrame::Rows> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({rects[i].y, rects[i].height});
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.y < b.y; });
    std::vector<XShmFrame::Rows> bands;
    for (const auto& r : rows) {
        if (!bands.empty() && r.y <= bands.back().y + bands.back().count)
            bands.back().count = std::max(bands.back().count, r.y + r.count - bands.back().y);
        else
            bands.push_back(r);
    }
    return bands;
}

} // namespace

XScreenCapture::XScreenCapture(const char* displayName) {
    int screenNumber = 0;
    connection_ = xcb_connect(displayName, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to the X display");
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
    screenWidth_ = it.data->width_in_pixels;
    screenHeight_ = it.data->height_in_pixels;
    rootDepth_ = it.data->root_depth;
    rootVisual_ = it.data->root_visual;

    // Each extension is asked for its version, which also tells the server which one we speak.
    if (present(connection_, &xcb_shm_id)) {
        XcbReply<xcb_shm_query_version_reply_t> v(
            xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
        shm_ = v && (v->major_version > 1 || v->minor_version >= 2); // memfd segments
        sharedPixmaps_ = v && v->shared_pixmaps && v->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    }
    if (present(connection_, &xcb_composite_id)) {
        XcbReply<xcb_composite_query_version_reply_t> v(xcb_composite_query_version_reply(
            connection_, xcb_composite_query_version(connection_, 0, 4), nullptr));
        composite_ = v != nullptr;
    }
    if (present(connection_, &xcb_render_id)) {
        XcbReply<xcb_render_query_version_reply_t> v(xcb_render_query_version_reply(
            connection_, xcb_render_query_version(connection_, 0, 11), nullptr));
        render_ = v != nullptr;
    }
    if (present(connection_, &xcb_xfixes_id)) {
        XcbReply<xcb_xfixes_query_version_reply_t> v(xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
        xfixes_ = v && v->major_version >= 2; // regions
    }
    if (present(connection_, &xcb_damage_id)) {
        XcbReply<xcb_damage_query_version_reply_t> v(xcb_damage_query_version_reply(
            connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        damage_ = v != nullptr;
        damageEvent_ = xcb_get_extension_data(connection_, &xcb_damage_id)->first_event;
    }
    if (present(connection_, &xcb_res_id)) {
        XcbReply<xcb_res_query_version_reply_t> v(xcb_res_query_version_reply(
            connection_, xcb_res_query_version(connection_, 1, 2), nullptr));
        res_ = v && (v->server_major > 1 || v->server_minor >= 2); // client ids
    }
}

XScreenCapture::~XScreenCapture() {
    end();
    xcb_disconnect(connection_);
}

void XScreenCapture::begin(Region region, bool excludeOwnProcess, bool showPointer, int frames) {
    end();
    if (region.width <= 0)
        region.width = screenWidth_ - region.x;
    if (region.height <= 0)
        region.height = screenHeight_ - region.y;
    if (region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
        region.x + region.width > screenWidth_ || region.y + region.height > screenHeight_)
        throw std::runtime_error("the region is not inside the screen");
    if (rootDepth_ != 24 && rootDepth_ != 32)
        throw std::runtime_error("the screen's depth is not 24 or 32 bits");
    if (!shm_)
        throw std::runtime_error("the X server has no MIT-SHM 1.2");
    region_ = region;
    copiedFrames_ = 0;
    for (int i = 0; i < std::max(frames, 1); ++i)
        frames_.push_back(std::make_unique<XShmFrame>(connection_, region.width, region.height));

    const auto newRegion = [this] {
        const xcb_xfixes_region_t r = xcb_generate_id(connection_);
        xcb_xfixes_create_region(connection_, r, 0, nullptr);
        return r;
    };
    if (xfixes_) {
        dirty_ = newRegion();
        clip_ = newRegion();
        scratch_ = newRegion();
    }
    if (excludeOwnProcess && exclusionPossible())
        beginExclusion(region);
    if (damage_ && xfixes_) {
        rootDamage_ = xcb_generate_id(connection_);
        xcb_damage_create(connection_, rootDamage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        // Empty: the first update() puts the whole region into each.
        for (std::size_t i = 0; i < frames_.size(); ++i)
            stale_.push_back(newRegion());
    }
    if (showPointer)
        cursor_ = std::make_unique<XCursorOverlay>(connection_);
    running_ = true;
    dirtyAll();
}

// Follows the windows for painting ours with what lies beneath them, into the frames or a
// pixmap of the region's size.
void XScreenCapture::beginExclusion(const Region& region) {
    // Only the list of windows is followed; nothing is redirected until a window of ours
    // shows over one of others.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
    windows_ =
        std::make_unique<XWindowStack>(connection_, root_, XWindowStack::Extensions{res_, damage_});
    const xcb_render_pictformat_t format = windows_->formatOf(rootVisual_);
    // Painted straight into the shared frames where the server can; else into a pixmap
    // of its own, which the painted parts are copied from.
    if (sharedPixmaps_) {
        for (const auto& f : frames_) {
            framePictures_.push_back(xcb_generate_id(connection_));
            xcb_render_create_picture(connection_, framePictures_.back(),
                                      f->pixmap(root_, rootDepth_), format, 0, nullptr);
        }
    } else {
        composed_ = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, rootDepth_, composed_, root_, uint16_t(region.width),
                          uint16_t(region.height));
        composedPicture_ = xcb_generate_id(connection_);
        xcb_render_create_picture(connection_, composedPicture_, composed_, format, 0, nullptr);
    }
    stackStale_ = true;
}

void XScreenCapture::end() {
    if (!running_)
        return;
    running_ = false;
    if (windows_) {
        const uint32_t events = 0;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
        for (uint32_t picture : framePictures_)
            xcb_render_free_picture(connection_, picture);
        framePictures_.clear();
        if (composedPicture_)
            xcb_render_free_picture(connection_, composedPicture_);
        if (composed_)
            xcb_free_pixmap(connection_, composed_);
        background_.reset();
        windows_.reset(); // lets go of the windows it redirected
    }
    if (rootDamage_)
        xcb_damage_destroy(connection_, rootDamage_);
    for (xcb_xfixes_region_t r : stale_)
        xcb_xfixes_destroy_region(connection_, r);
    stale_.clear();
    if (dirty_) {
        xcb_xfixes_destroy_region(connection_, dirty_);
        xcb_xfixes_destroy_region(connection_, clip_);
        xcb_xfixes_destroy_region(connection_, scratch_);
    }
    rootDamage_ = dirty_ = clip_ = scratch_ = composed_ = composedPicture_ = 0;
    stackStale_ = false;
    cursor_.reset();
    frames_.clear();
    xcb_flush(connection_);
}

void XScreenCapture::dirtyAll() {
    anyDirty_ = true;
    if (!dirty_)
        return;
    const xcb_rectangle_t all{int16_t(region_.x), int16_t(region_.y), uint16_t(region_.width),
                              uint16_t(region_.height)};
    xcb_xfixes_set_region(connection_, dirty_, 1, &all);
}

void XScreenCapture::dirtyOurs() {
    if (!windows_ || !windows_->anyOurs() || !dirty_)
        return;
    xcb_xfixes_union_region(connection_, dirty_, windows_->ours(), dirty_);
    anyDirty_ = true;
}

void XScreenCapture::handleEvents() {
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
        const uint8_t type = event->response_type & 0x7f;
        if (damage_ && type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            const auto& notify = *reinterpret_cast<xcb_damage_notify_event_t*>(event.get());
            if (windows_ && windows_->takeDamage(notify, dirty_)) {
                anyDirty_ = true;
            } else if (notify.damage == rootDamage_) {
                xcb_damage_subtract(connection_, rootDamage_, XCB_NONE, clip_);
                // Our own windows repainting change nothing in the picture: beneath them it
                // comes from the windows below.
                if (windows_ && windows_->anyOurs())
                    xcb_xfixes_subtract_region(connection_, clip_, windows_->ours(), clip_);
                xcb_xfixes_union_region(connection_, dirty_, clip_, dirty_);
                anyDirty_ = true;
            }
            continue;
        }
        if (windows_ && windows_->isShapeNotify(type)) {
            stackStale_ = true;
            dirtyAll();
            continue;
        }
        switch (type) {
        case XCB_PROPERTY_NOTIFY:
            if (background_ &&
                background_->concerns(
                    reinterpret_cast<xcb_property_notify_event_t*>(event.get())->atom)) {
                background_->refresh(windows_->oursExtents());
                windows_->ignore(background_->probe());
                dirtyOurs();
            }
            break;
        case XCB_DESTROY_NOTIFY:
            if (windows_)
                windows_->forget(
                    reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window);
            stackStale_ = true;
            dirtyAll();
            break;
        case XCB_REPARENT_NOTIFY:
            if (windows_)
                windows_->forgetOwners();
            [[fallthrough]];
        case XCB_CREATE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
            // Where ours show and what lies beneath them is known only after the list is read
            // again: draw the whole region anew.
            stackStale_ = true;
            dirtyAll();
            break;
        default:
            break; // errors for windows that went away meanwhile, and events we did not ask for
        }
    }
}

bool XScreenCapture::update() {
    if (!running_)
        return false;
    // Replies to a broken connection are empty, which would pass for "nothing changed".
    if (xcb_connection_has_error(connection_))
        throw std::runtime_error("the connection to the X display broke");
    handleEvents();
    if (windows_ && stackStale_) {
        stackStale_ = false;
        windows_->refresh();
        if (windows_->anyOurs()) {
            if (!background_) {
                background_ = std::make_unique<XDesktopBackground>(connection_, root_, screenWidth_,
                                                                   screenHeight_, rootVisual_,
                                                                   windows_->formatOf(rootVisual_));
                // The window that holds the root's background (made by the refresh below) is
                // no part of the desktop.
                background_->refresh(windows_->oursExtents());
                windows_->ignore(background_->probe());
            }
            // The root's background painted anew where ours now show.
            background_->refresh(windows_->oursExtents());
            windows_->ignore(background_->probe());
        }
    }
    if (!rootDamage_) {
        // Nothing tells what changed: every frame is copied whole.
        ++copiedFrames_;
        return true;
    }
    if (!anyDirty_)
        return false;
    anyDirty_ = false;
    xcb_xfixes_copy_region(connection_, dirty_, clip_);
    xcb_xfixes_set_region(connection_, dirty_, 0, nullptr);
    xcb_xfixes_translate_region(connection_, clip_, int16_t(-region_.x), int16_t(-region_.y));
    const std::vector<xcb_rectangle_t> rects = rectanglesOf(clip_);
    if (rects.empty())
        return false;
    xcb_xfixes_set_region(connection_, clip_, uint32_t(rects.size()), rects.data());
    for (xcb_xfixes_region_t stale : stale_)
        xcb_xfixes_union_region(connection_, stale, clip_, stale);
    ++copiedFrames_;
    return true;
}

std::vector<xcb_rectangle_t> XScreenCapture::rectanglesOf(xcb_xfixes_region_t region) {
    XcbReply<xcb_xfixes_fetch_region_reply_t> reply(xcb_xfixes_fetch_region_reply(
        connection_, xcb_xfixes_fetch_region(connection_, region), nullptr));
    // Clipped to the frame on our side: a band outside it would write past the memory.
    std::vector<xcb_rectangle_t> rects;
    if (!reply)
        return rects;
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(reply.get());
    for (int i = 0, n = xcb_xfixes_fetch_region_rectangles_length(reply.get()); i < n; ++i) {
        const int x0 = std::max<int>(r[i].x, 0), y0 = std::max<int>(r[i].y, 0);
        const int x1 = std::min(r[i].x + r[i].width, region_.width);
        const int y1 = std::min(r[i].y + r[i].height, region_.height);
        if (x0 < x1 && y0 < y1)
            rects.push_back({int16_t(x0), int16_t(y0), uint16_t(x1 - x0), uint16_t(y1 - y0)});
    }
    return rects;
}

void XScreenCapture::render(int index) {
    if (!running_)
        return;
    XShmFrame& frame = *frames_.at(std::size_t(index));
    std::vector<XShmFrame::Rows> bands;
    if (rootDamage_) {
        const std::vector<xcb_rectangle_t> rects = rectanglesOf(stale_[std::size_t(index)]);
        if (rects.empty())
            return;
        xcb_xfixes_set_region(connection_, stale_[std::size_t(index)], 0, nullptr);
        bands = bandsOf(rects.data(), int(rects.size()));
    } else {
        bands.push_back({0, region_.height});
    }
    // The screen as it is shown, as any screen copy takes it.
    frame.fetch(root_, region_.x, region_.y, bands.data(), int(bands.size()));
    if (composing())
        paintBeneath(index, bands);
}

void XScreenCapture::paintBeneath(int index, const std::vector<XShmFrame::Rows>& bands) {
    const xcb_rectangle_t box = windows_->oursExtents();
    std::vector<xcb_rectangle_t> rows;
    for (const XShmFrame::Rows& b : bands)
        if (b.y < box.y - region_.y + box.height && box.y - region_.y < b.y + b.count)
            rows.push_back({0, int16_t(b.y), uint16_t(region_.width), uint16_t(b.count)});
    if (rows.empty())
        return; // the rows copied anew hold nothing of ours
    xcb_xfixes_set_region(connection_, scratch_, uint32_t(rows.size()), rows.data());
    XShmFrame& frame = *frames_.at(std::size_t(index));
    const xcb_render_picture_t background = background_ ? background_->picture() : 0;
    if (!framePictures_.empty()) {
        windows_->compose(framePictures_[std::size_t(index)], scratch_, region_.x, region_.y,
                          background);
        frame.sync();
        return;
    }
    // No shared pixmaps: painted into a pixmap of the region's size, whose painted parts are
    // copied into the frame one rectangle at a time.
    windows_->compose(composedPicture_, scratch_, region_.x, region_.y, background);
    xcb_xfixes_copy_region(connection_, windows_->ours(), clip_);
    xcb_xfixes_translate_region(connection_, clip_, int16_t(-region_.x), int16_t(-region_.y));
    xcb_xfixes_intersect_region(connection_, clip_, scratch_, clip_);
    for (const xcb_rectangle_t& r : rectanglesOf(clip_)) {
        XcbReply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, composed_,
                                              r.x, r.y, r.width, r.height, ~0u),
                                nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < int(r.width) * r.height * 4)
            throw std::runtime_error("the X server did not copy the picture beneath our windows");
        const uint8_t* from = xcb_get_image_data(image.get());
        for (int row = 0; row < r.height; ++row)
            std::memcpy(frame.data() + std::size_t(r.y + row) * std::size_t(frame.stride()) +
                            std::size_t(r.x) * 4,
                        from + std::size_t(row) * r.width * 4, std::size_t(r.width) * 4);
    }
}

bool XScreenCapture::updatePointer() {
    return running_ && cursor_ && cursor_->update();
}

const uint8_t* XScreenCapture::frame(int index) const {
    return frames_.at(std::size_t(index))->data();
}

std::shared_ptr<uint8_t> XScreenCapture::frameMemory(int index) const {
    return frames_.at(std::size_t(index))->memory();
}

int XScreenCapture::stride() const {
    return region_.width * 4;
}

std::size_t XScreenCapture::frameSize() const {
    return std::size_t(stride()) * std::size_t(region_.height);
}

void XScreenCapture::drawPointer(int index) {
    if (!cursor_)
        return;
    XShmFrame& frame = *frames_.at(std::size_t(index));
    const auto drawn = cursor_->draw(frame.data(), frame.stride(), region_.width, region_.height,
                                     region_.x, region_.y);
    if (drawn && rootDamage_) {
        // The next time this frame is filled, the picture under the pointer comes back.
        xcb_xfixes_set_region(connection_, scratch_, 1, &*drawn);
        xcb_xfixes_union_region(connection_, stale_[std::size_t(index)], scratch_,
                                stale_[std::size_t(index)]);
    }
}

bool XScreenCapture::composing() const {
    return windows_ && windows_->anyOurs();
}

int XScreenCapture::excludedWindows() const {
    return windows_ ? windows_->excludedCount() : 0;
}

int XScreenCapture::redirectedWindows() const {
    return windows_ ? windows_->redirectedCount() : 0;
}

int XScreenCapture::fileDescriptor() const {
    return xcb_get_file_descriptor(connection_);
}

bool XScreenCapture::connectionBroken() const {
    return xcb_connection_has_error(connection_) != 0;
}
