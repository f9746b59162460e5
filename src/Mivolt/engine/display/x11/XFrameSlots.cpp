#include "engine/display/x11/XFrameSlots.h"

namespace {

// What a buffer holds on to: its frame's memory, and the slot to free when it goes.
struct FrameLoan {
    std::shared_ptr<XFrameSlots> slots;
    std::shared_ptr<uint8_t> memory;
    int index;
};

} // namespace

int XFrameSlots::take() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (flushing_)
            return -1;
        for (int i = 0; i < frameCount; ++i)
            if (!busy_[i]) {
                busy_[i] = true;
                return i;
            }
        returned_.wait(lock);
    }
}

void XFrameSlots::setFlushing(bool flushing) {
    {
        std::lock_guard lock(mutex_);
        flushing_ = flushing;
    }
    if (flushing)
        returned_.notify_all();
}

GstBuffer* XFrameSlots::lend(int index, std::shared_ptr<uint8_t> memory, gsize size) {
    auto loan =
        std::make_unique<FrameLoan>(FrameLoan{shared_from_this(), std::move(memory), index});
    uint8_t* data = loan->memory.get();
    return gst_buffer_new_wrapped_full(
        GstMemoryFlags(0), data, size, 0, size, loan.release(), [](gpointer p) {
            const std::unique_ptr<FrameLoan> loan(static_cast<FrameLoan*>(p));
            {
                std::lock_guard lock(loan->slots->mutex_);
                loan->slots->busy_[loan->index] = false;
            }
            loan->slots->returned_.notify_one();
        });
}
