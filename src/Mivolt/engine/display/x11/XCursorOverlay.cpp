#include "engine/display/x11/XCursorOverlay.h"

#include "engine/display/x11/XcbReply.h"

#include <xcb/xfixes.h>

#include <algorithm>

XCursorOverlay::XCursorOverlay(xcb_connection_t* connection)
    : connection_(connection) {}

bool XCursorOverlay::update() {
    XcbReply<xcb_xfixes_get_cursor_image_reply_t> reply(xcb_xfixes_get_cursor_image_reply(
        connection_, xcb_xfixes_get_cursor_image(connection_), nullptr));
    if (!reply)
        return false;
    const int x = reply->x - reply->xhot, y = reply->y - reply->yhot;
    const bool changed = !known_ || x != x_ || y != y_ || reply->cursor_serial != serial_;
    if (!changed)
        return false;
    known_ = true;
    x_ = x;
    y_ = y;
    serial_ = reply->cursor_serial;
    width_ = reply->width;
    height_ = reply->height;
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    pixels_.assign(image, image + std::size_t(width_) * height_);
    return true;
}

std::optional<xcb_rectangle_t> XCursorOverlay::draw(uint8_t* frame, int stride, int width,
                                                    int height, int originX, int originY) const {
    if (!known_)
        return std::nullopt;
    const int left = x_ - originX, top = y_ - originY;
    const int x0 = std::max(0, -left), x1 = std::min(width_, width - left);
    const int y0 = std::max(0, -top), y1 = std::min(height_, height - top);
    if (x0 >= x1 || y0 >= y1)
        return std::nullopt;
    for (int cy = y0; cy < y1; ++cy) {
        auto* row = reinterpret_cast<uint32_t*>(frame + std::size_t(top + cy) * stride) + left;
        const uint32_t* src = pixels_.data() + std::size_t(cy) * width_;
        for (int cx = x0; cx < x1; ++cx) {
            const uint32_t s = src[cx];
            const uint32_t a = s >> 24;
            if (a == 0)
                continue;
            const uint32_t d = row[cx];
            uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t c =
                    ((s >> shift) & 255) + (((d >> shift) & 255) * (255 - a) + 127) / 255;
                out |= std::min(c, 255u) << shift;
            }
            row[cx] = out;
        }
    }
    return xcb_rectangle_t{int16_t(left + x0), int16_t(top + y0), uint16_t(x1 - x0),
                           uint16_t(y1 - y0)};
}
