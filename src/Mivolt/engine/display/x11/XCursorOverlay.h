#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

// The pointer as XFixes shows it (shape and position), drawn into frames: the screen copy
// never holds the cursor, so a moving pointer costs a small blend instead of a new capture.
class XCursorOverlay {
public:
    explicit XCursorOverlay(xcb_connection_t* connection);

    // Reads the current cursor; true when its shape or position changed since the last call.
    bool update();
    // Blends the cursor over a BGRx frame whose top-left is (originX, originY) on the screen.
    // Returns the part of the frame drawn over (frame coordinates), if any.
    std::optional<xcb_rectangle_t> draw(uint8_t* frame, int stride, int width, int height,
                                        int originX, int originY) const;

private:
    xcb_connection_t* connection_;
    bool known_ = false;
    int x_ = 0, y_ = 0; // top-left of the image on the screen
    int width_ = 0, height_ = 0;
    uint32_t serial_ = 0;
    std::vector<uint32_t> pixels_; // premultiplied ARGB
};
