#pragma once

#include "engine/gst/GstHandle.h"

#include <functional>
#include <memory>

// A watch on a GStreamer bus, dispatched by the default GLib main context (the Qt main thread).
// The watch is removed when this object goes, so the handler never outlives its owner.
class BusWatch {
public:
    using Handler = std::function<void(GstMessage*)>;

    BusWatch() = default;
    BusWatch(GstBus* bus, Handler handler);
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;
    ~BusWatch();

    void reset();

private:
    static gboolean dispatch(GstBus* bus, GstMessage* message, gpointer self);

    BusHandle bus_;
    Handler handler_;
    bool watching_ = false;
};
