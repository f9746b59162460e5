#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One frame of memory shared with the X server (MIT-SHM over a memfd): the server writes
// pixels straight into it, so a copy from the screen crosses no socket. The mapping outlives the
// frame while someone holds memory(): a frame handed downstream stays readable after the
// capture ended (the server no longer writes into it then).
class XShmFrame {
public:
    // Throws std::runtime_error when the memory cannot be made or the server refuses it.
    XShmFrame(xcb_connection_t* connection, int width, int height);
    ~XShmFrame();
    XShmFrame(const XShmFrame&) = delete;
    XShmFrame& operator=(const XShmFrame&) = delete;

    uint8_t* data() const { return data_; }
    // Keeps the mapping alive.
    std::shared_ptr<uint8_t> memory() const { return mapping_; }
    int stride() const { return width_ * 4; }
    int height() const { return height_; }
    std::size_t size() const { return size_; }

    struct Rows {
        int y, count;
    };
    // Copies full-width bands of rows of `drawable` (its pixel (originX, originY + row) lands at
    // `row` of this frame) and waits until the server has written them. Throws
    // std::runtime_error when the server refuses and the drawable is gone. A region that reaches
    // past a drawable that shrank (a screen whose mode changed) gets what is still there, black
    // beyond it.
    void fetch(xcb_drawable_t drawable, int originX, int originY, const Rows* bands, int n);

    // A pixmap over this memory (servers with shared pixmaps): what is drawn into it lands in
    // the frame with no copy. Made on first use, freed with the frame.
    xcb_pixmap_t pixmap(xcb_drawable_t screenDrawable, uint8_t depth);
    // Waits until the server has carried out every request sent so far.
    void sync();

private:
    // fetch() row by row within what is left of the drawable.
    void fetchClipped(xcb_drawable_t drawable, int originX, int originY, const Rows* bands, int n);

    xcb_connection_t* connection_;
    int width_, height_;
    std::size_t size_;
    std::shared_ptr<uint8_t> mapping_;
    uint8_t* data_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    xcb_pixmap_t pixmap_ = 0;
};
