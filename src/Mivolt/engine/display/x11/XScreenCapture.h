#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "engine/display/x11/XShmFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XCursorOverlay;
class XDesktopBackground;
class XWindowStack;

// Copies a region of an X screen into a few frames of shared memory, each brought up to date
// with only what changed since it was last filled (Damage says what changed; without it every
// frame is copied whole). The X server writes the pixels straight into the frame a consumer
// gets, so no copy of the whole picture is made in this process. The screen is copied as it is
// shown; when the windows of this process are left out (Composite, Render and XFixes), only
// where they show is painted over with what lies beneath them: the windows of others below,
// which alone are redirected for that, and the desktop's background. A process with no window
// on the screen costs the server nothing beyond the copy.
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
    // Whether windows of ours show, so that what lies beneath them is painted over the copy.
    bool composing() const;
    int excludedWindows() const;
    // Windows of others redirected because they lie beneath ours.
    int redirectedWindows() const;
    // The connection's descriptor: readable when the server sent something (a change), and for
    // good once the connection broke.
    int fileDescriptor() const;
    bool connectionBroken() const;

private:
    void beginExclusion(const Region& region);
    void handleEvents();
    void dirtyAll();
    // Marks where ours show as changed (what lies beneath them may have).
    void dirtyOurs();
    // Paints what lies beneath our windows over frame `index` inside `bands`.
    void paintBeneath(int index, const std::vector<XShmFrame::Rows>& bands);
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
    std::unique_ptr<XWindowStack> windows_;          // while windows of ours are left out
    std::unique_ptr<XDesktopBackground> background_; // made once a window of ours shows
    std::unique_ptr<XCursorOverlay> cursor_;
    std::vector<uint32_t> framePictures_; // Render pictures on the frames' pixmaps (shared), or
    xcb_pixmap_t composed_ = 0;           // else: a pixmap what lies beneath is painted into,
    uint32_t composedPicture_ = 0;        // and its Render picture
    uint32_t rootDamage_ = 0;
    xcb_xfixes_region_t dirty_ = 0; // changed parts, root coordinates
    xcb_xfixes_region_t clip_ = 0;  // the same in frame coordinates, inside the frame
    bool anyDirty_ = false;
    bool stackStale_ = false;
    std::atomic<uint64_t> copiedFrames_ = 0; // also read by other threads
};
