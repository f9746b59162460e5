#pragma once

#include <gst/gst.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// Which of the X11 capture's frames are out downstream: a frame is handed out as a buffer that
// wraps its memory and gives the frame back when it goes. Shared with the buffers, which may
// come back after the source stopped.
class XFrameSlots : public std::enable_shared_from_this<XFrameSlots> {
public:
    // Frames at most: one being filled, one being converted, two in a small queue, and the last
    // one sent, kept for when nothing changes. A slower consumer makes the capture wait and skip
    // frame times, never grow.
    static constexpr int frameCount = 5;

    // A frame no buffer downstream holds, marked as out; waits for one, -1 when flushing.
    int take();
    // A flush wakes a wait for a free frame; until it ends, none is handed out.
    void setFlushing(bool flushing);
    // The frame `index` (its `memory` of `size` bytes) as a buffer, the frame given back when the
    // buffer goes.
    GstBuffer* lend(int index, std::shared_ptr<uint8_t> memory, gsize size);

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    bool busy_[frameCount] = {};
    bool flushing_ = false;
};
