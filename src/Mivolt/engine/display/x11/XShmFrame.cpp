#include "engine/display/x11/XShmFrame.h"

#include "engine/display/x11/XcbReply.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

XShmFrame::XShmFrame(xcb_connection_t* connection, int width, int height)
    : connection_(connection)
    , width_(width)
    , height_(height)
    , size_(std::size_t(width) * height * 4) {
    const int fd = memfd_create("mivolt-display-frame", MFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("memfd_create failed");
    if (ftruncate(fd, off_t(size_)) != 0) {
        close(fd);
        throw std::runtime_error("cannot size the shared frame");
    }
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        throw std::runtime_error("cannot map the shared frame");
    }
    data_ = static_cast<uint8_t*>(p);
    mapping_ = std::shared_ptr<uint8_t>(data_, [size = size_](uint8_t* d) { munmap(d, size); });
    segment_ = xcb_generate_id(connection_);
    // Writable for the server; xcb closes our descriptor once it is sent.
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_shm_attach_fd_checked(connection_, segment_, fd, 0)));
    if (error)
        throw std::runtime_error("the X server refused the shared frame");
}

XShmFrame::~XShmFrame() {
    if (pixmap_)
        xcb_free_pixmap(connection_, pixmap_);
    xcb_shm_detach(connection_, segment_);
    xcb_flush(connection_);
}

void XShmFrame::fetch(xcb_drawable_t drawable, int originX, int originY, const Rows* bands, int n) {
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    cookies.reserve(n);
    for (int i = 0; i < n; ++i)
        cookies.push_back(xcb_shm_get_image(
            connection_, drawable, int16_t(originX), int16_t(originY + bands[i].y),
            uint16_t(width_), uint16_t(bands[i].count), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_,
            uint32_t(bands[i].y) * uint32_t(stride())));
    // All requests go out at once; the replies say the pixels are in place.
    int failed = 0;
    for (auto cookie : cookies) {
        xcb_generic_error_t* e = nullptr;
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection_, cookie, &e));
        XcbReply<xcb_generic_error_t> error(e);
        failed += !reply;
    }
    if (failed)
        fetchClipped(drawable, originX, originY, bands, n);
}

void XShmFrame::fetchClipped(xcb_drawable_t drawable, int originX, int originY, const Rows* bands,
                             int n) {
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, drawable), nullptr));
    if (!geometry)
        throw std::runtime_error("the X server did not copy the screen");
    const int left = std::max(originX, 0);
    const int right = std::min(originX + width_, int(geometry->width));
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    for (int i = 0; i < n; ++i) {
        std::memset(data_ + std::size_t(bands[i].y) * std::size_t(stride()), 0,
                    std::size_t(bands[i].count) * std::size_t(stride()));
        for (int row = bands[i].y; row < bands[i].y + bands[i].count && left < right; ++row) {
            const int y = originY + row;
            if (y < 0 || y >= int(geometry->height))
                continue;
            cookies.push_back(xcb_shm_get_image(
                connection_, drawable, int16_t(left), int16_t(y), uint16_t(right - left), 1, ~0u,
                XCB_IMAGE_FORMAT_Z_PIXMAP, segment_,
                uint32_t(row) * uint32_t(stride()) + uint32_t(left - originX) * 4));
        }
    }
    int failed = 0;
    for (auto cookie : cookies) {
        xcb_generic_error_t* e = nullptr;
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection_, cookie, &e));
        XcbReply<xcb_generic_error_t> error(e);
        failed += !reply;
    }
    if (failed)
        throw std::runtime_error("the X server did not copy the screen");
}

xcb_pixmap_t XShmFrame::pixmap(xcb_drawable_t screenDrawable, uint8_t depth) {
    if (!pixmap_) {
        pixmap_ = xcb_generate_id(connection_);
        xcb_shm_create_pixmap(connection_, pixmap_, screenDrawable, uint16_t(width_),
                              uint16_t(height_), depth, segment_, 0);
    }
    return pixmap_;
}

void XShmFrame::sync() {
    XcbReply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
