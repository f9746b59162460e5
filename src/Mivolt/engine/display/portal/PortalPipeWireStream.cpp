#include "engine/display/portal/PortalPipeWireStream.h"

#include <unistd.h>

#include <utility>

PortalPipeWireStream::~PortalPipeWireStream() {
    close();
}

// pipewiresrc of the shared stream into an appsink that keeps the newest picture, on the system
// clock.
ElementHandle PortalPipeWireStream::makePipeline(GstElement* element, int fd,
                                                 const std::string& path) {
    GstElement* pipeline = gst_pipeline_new("portal-capture");
    GstElement* source = gst_element_factory_make("pipewiresrc", "portal-pipewire");
    GstElement* sink = gst_element_factory_make("appsink", "portal-pictures");
    if (!source || !sink) {
        gst_object_unref(gst_object_ref_sink(pipeline));
        if (source)
            gst_object_unref(gst_object_ref_sink(source));
        if (sink)
            gst_object_unref(gst_object_ref_sink(sink));
        GST_ELEMENT_ERROR(element, CORE, MISSING_PLUGIN,
                          ("The screen cannot be recorded: GStreamer's PipeWire plugin "
                           "(gstreamer1.0-pipewire) is missing"),
                          ("no pipewiresrc or appsink"));
        return {};
    }
    ElementHandle owned = ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    // pipewiresrc owns the descriptor it is given and closes it; the session keeps its own.
    // always-copy: the newest picture may be held for a while, PipeWire's buffers must go back.
    g_object_set(source, "fd", dup(fd), "always-copy", TRUE, "client-name", "Mivolt", nullptr);
    if (!path.empty())
        g_object_set(source, "path", path.c_str(), nullptr);
    // Plain memory, not dma-bufs: the conversion reads the pixels.
    GstCaps* caps = gst_caps_from_string("video/x-raw");
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 1u, "drop", TRUE,
                 "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &newSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    if (!gst_element_link(source, sink)) {
        GST_ELEMENT_ERROR(element, CORE, NEGOTIATION, ("The shared screen cannot be recorded"),
                          ("cannot link pipewiresrc to appsink"));
        return {};
    }
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline));
    gst_bus_set_sync_handler(bus.get(), &innerMessage, this, nullptr);
    return owned;
}

bool PortalPipeWireStream::open(GstElement* element, int fd, const std::string& path) {
    inner_ = makePipeline(element, fd, path);
    if (!inner_)
        return false;
    {
        const std::lock_guard lock(mutex_);
        ended_ = false;
        endDetail_.clear();
        received_ = 0;
    }
    if (gst_element_set_state(inner_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        std::string detail;
        {
            const std::lock_guard lock(mutex_);
            detail = endDetail_;
        }
        close();
        GST_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, ("The shared screen cannot be opened"),
                          ("PipeWire node %s: %s", path.c_str(),
                           detail.empty() ? "pipewiresrc did not get ready" : detail.c_str()));
        return false;
    }
    return true;
}

void PortalPipeWireStream::close() {
    if (!inner_)
        return;
    gst_element_set_state(inner_.get(), GST_STATE_NULL);
    BusHandle bus = BusHandle::adopt(gst_element_get_bus(inner_.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    inner_.reset();
    const std::lock_guard lock(mutex_);
    latest_.reset();
}

bool PortalPipeWireStream::play() {
    return gst_element_set_state(inner_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void PortalPipeWireStream::stop() {
    if (inner_)
        gst_element_set_state(inner_.get(), GST_STATE_READY);
}

PortalPipeWireStream::Newest PortalPipeWireStream::newest() {
    const std::lock_guard lock(mutex_);
    Newest n;
    if (ended_) {
        n.ended = true;
        n.endDetail = endDetail_;
    } else if (latest_) {
        n.picture = gst_sample_ref(latest_.get());
    }
    return n;
}

PortalPipeWireStream::Newest PortalPipeWireStream::waitForPicture(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return flushing_ || ended_ || latest_; });
    Newest n;
    n.flushing = flushing_;
    if (flushing_)
        return n;
    if (latest_)
        n.picture = gst_sample_ref(latest_.get());
    n.ended = ended_;
    n.endDetail = endDetail_;
    return n;
}

guint64 PortalPipeWireStream::received() {
    const std::lock_guard lock(mutex_);
    return received_;
}

void PortalPipeWireStream::setFlushing(bool flushing) {
    {
        const std::lock_guard lock(mutex_);
        flushing_ = flushing;
    }
    if (flushing)
        changed_.notify_all();
}

void PortalPipeWireStream::ended(std::string detail) {
    {
        const std::lock_guard lock(mutex_);
        if (ended_)
            return;
        ended_ = true;
        endDetail_ = std::move(detail);
    }
    changed_.notify_all();
}

GstFlowReturn PortalPipeWireStream::newSample(GstAppSink* sink, gpointer data) {
    auto& stream = *static_cast<PortalPipeWireStream*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    {
        const std::lock_guard lock(stream.mutex_);
        stream.latest_.reset(sample);
        ++stream.received_;
    }
    stream.changed_.notify_all();
    return GST_FLOW_OK;
}

// On the thread that posts: the stream's end is known at once, whatever the main loop does.
GstBusSyncReply PortalPipeWireStream::innerMessage(GstBus*, GstMessage* message, gpointer data) {
    auto& stream = *static_cast<PortalPipeWireStream*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::string detail = error ? error->message : "stream error";
        if (debug)
            detail += std::string(" (") + debug + ")";
        g_clear_error(&error);
        g_free(debug);
        stream.ended(std::move(detail));
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        stream.ended("the PipeWire stream ended");
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}
