#include "engine/gst/BusWatch.h"

BusWatch::BusWatch(GstBus* bus, Handler handler)
    : bus_(BusHandle::borrow(bus))
    , handler_(std::move(handler)) {
    watching_ = gst_bus_add_watch(bus_.get(), &BusWatch::dispatch, this) != 0;
}

BusWatch::~BusWatch() {
    reset();
}

void BusWatch::reset() {
    if (watching_)
        gst_bus_remove_watch(bus_.get());
    watching_ = false;
    bus_.reset();
}

gboolean BusWatch::dispatch(GstBus*, GstMessage* message, gpointer self) {
    static_cast<BusWatch*>(self)->handler_(message);
    return G_SOURCE_CONTINUE;
}
