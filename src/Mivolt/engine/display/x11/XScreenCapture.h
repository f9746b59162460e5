#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XCursorOverlay;
class XShmFrame;
class XWindowStack;

// Copies a region of an X screen into a few frames of shared memory, each brought up to date
// with only what changed since it was last filled (Damage says what changed; without it every
// frame is copied whole). The X server writes the pixels straight into the frame a consumer
// gets, so no copy of the whole picture is made in this process. With Composite and Render the
// region is composed from the top-level windows (all redirected), which lets the windows of
// this process be left out; without them it is the plain copy of the root window.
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

    // Starts following `region` (zero width or height: to the screen's edge) into `frames`
    // frames. Throws std::runtime_error for a region off the screen or a server without
    // MIT-SHM 1.2.
    void begin(Region region, bool excludeOwnProcess, bool showPointer, int frames = 1);
    void end();
    const Region& region() const { return region_; }

    // Takes in what changed on the screen since the last call; true when any pixel of the region
    // did. Throws std::runtime_error when the display is gone.
    bool update();
    // Brings frame `index` up to date: what changed since it was last filled (and the pointer
    // drawn into it then) is copied from the server. Throws std::runtime_error when the server
    // refuses.
    void render(int index);
    // True when the pointer moved or changed shape since the last call (with show-pointer).
    bool updatePointer();
    const uint8_t* frame(int index) const;
    // Keeps frame `index`'s memory mapped (also past end()) while held.
    std::shared_ptr<uint8_t> frameMemory(int index) const;
    int stride() const;
    std::size_t frameSize() const;
    // Draws the pointer into frame `index` (with show-pointer); its next render() undoes that.
    void drawPointer(int index);

    // Times the region changed (a debug counter: a static screen adds none).
    uint64_t copiedFrames() const { return copiedFrames_.load(std::memory_order_relaxed); }
    bool composing() const { return windows_ != nullptr; }

private:
    void handleEvents();
    void dirtyAll();
    void readWallpaper();
    // Composes the region's part in `clip` (frame coordinates) into `picture`.
    void compose(uint32_t picture, xcb_xfixes_region_t clip);
    // The rectangles of `region` (frame coordinates) inside the frame.
    std::vector<xcb_rectangle_t> rectanglesOf(xcb_xfixes_region_t region);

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
    std::vector<std::unique_ptr<XShmFrame>> frames_;
    // Per frame, what changed since it was last filled (frame coordinates; with Damage).
    std::vector<xcb_xfixes_region_t> stale_;
    xcb_xfixes_region_t scratch_ = 0;
    std::unique_ptr<XWindowStack> windows_;
    std::unique_ptr<XCursorOverlay> cursor_;
    bool composedShared_ = false;         // composed into the frames themselves (shared pixmaps)
    std::vector<uint32_t> framePictures_; // Render pictures on the frames' pixmaps, then
    xcb_pixmap_t composed_ = 0;           // else: the composed region, which frames are copied from
    uint32_t composedPicture_ = 0;        // Render picture on it
    uint32_t rootPicture_ = 0;            // the root's own pixels, children clipped away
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
