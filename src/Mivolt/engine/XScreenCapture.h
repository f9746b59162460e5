#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class XCursorOverlay;
class XShmFrame;
class XWindowStack;

// Keeps an up-to-date copy of a region of an X screen in shared memory, copying only what
// changed. With Composite and Render the region is composed from the top-level windows (all
// redirected), which lets the windows of this process be left out; without them it is the
// plain copy of the root window. Damage says what changed; without it every frame is copied.
// Not thread-safe: one thread opens, captures and closes.
class XScreenCapture {
public:
    struct Region {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Connects to the display (nullptr = $DISPLAY). Throws std::runtime_error.
    explicit XScreenCapture(const char* displayName);
    ~XScreenCapture();
    XScreenCapture(const XScreenCapture&) = delete;
    XScreenCapture& operator=(const XScreenCapture&) = delete;

    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    // Whether windows can be left out (the server has Composite, Render and XFixes regions).
    bool exclusionPossible() const { return composite_ && render_ && xfixes_; }

    // Starts following `region` (zero width or height: to the screen's edge). Throws
    // std::runtime_error for a region off the screen or a server without MIT-SHM 1.2.
    void begin(Region region, bool excludeOwnProcess, bool showPointer);
    void end();
    const Region& region() const { return region_; }

    // Brings the frame up to date; true when any of its pixels were copied from the server.
    // Throws std::runtime_error when the display is gone.
    bool update();
    // True when the pointer moved or changed shape since the last call (with show-pointer).
    bool updatePointer();
    const uint8_t* frame() const;
    int stride() const;
    // Draws the pointer into a copy of the frame (with show-pointer).
    void drawPointer(uint8_t* frame, int stride) const;

    // Frames whose pixels came from the server (a debug counter: a static screen adds none).
    uint64_t copiedFrames() const { return copiedFrames_.load(std::memory_order_relaxed); }
    bool composing() const { return windows_ != nullptr; }
    int excludedWindows() const;

private:
    void handleEvents();
    void dirtyAll();
    void readWallpaper();

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    int screenWidth_ = 0, screenHeight_ = 0;
    uint8_t rootDepth_ = 0;
    xcb_visualid_t rootVisual_ = 0;
    bool shm_ = false, sharedPixmaps_ = false, composite_ = false, render_ = false, damage_ = false,
         xfixes_ = false, res_ = false;
    uint8_t damageEvent_ = 0;

    Region region_;
    bool running_ = false;
    std::unique_ptr<XShmFrame> frame_;
    std::unique_ptr<XWindowStack> windows_;
    std::unique_ptr<XCursorOverlay> cursor_;
    xcb_pixmap_t composed_ = 0;    // the composed region (when composing)
    bool composedShared_ = false;  // composed_ is the shared frame itself
    uint32_t composedPicture_ = 0; // Render picture on it
    uint32_t rootPicture_ = 0;     // the root's own pixels, children clipped away
    uint32_t rootDamage_ = 0;
    xcb_xfixes_region_t rootClip_ = 0; // the part of the frame where the root itself shows
    xcb_atom_t wallpaperAtom_ = 0;     // _XROOTPMAP_ID: the desktop's background pixmap
    xcb_pixmap_t wallpaper_ = 0;
    uint32_t wallpaperPicture_ = 0;
    xcb_xfixes_region_t dirty_ = 0; // changed parts, root coordinates
    xcb_xfixes_region_t clip_ = 0;  // the same in frame coordinates, inside the frame
    bool anyDirty_ = false;
    bool stackStale_ = false;
    std::atomic<uint64_t> copiedFrames_ = 0; // also read by other threads
};
