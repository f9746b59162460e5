#include "engine/display/portal/PortalDisplaySource.h"

#include "engine/display/LiveFrameSource.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

GST_DEBUG_CATEGORY_STATIC(portalSourceDebug);
#define GST_CAT_DEFAULT portalSourceDebug

namespace {

enum Property {
    PropFd = 1,
    PropPath,
    PropDroppedFrames,
    PropReceivedFrames,
    PropExclusionPossible,
};

// How long the stream may take to send its first picture after the recording began to play.
constexpr std::chrono::seconds firstPictureTimeout{10};

struct State {
    State() {
        gst_video_info_init(&in);
        gst_video_info_init(&out);
    }

    // Settings, under the object lock.
    int fd = -1;
    std::string path;

    // The inner pipeline, from READY to NULL.
    GstElement* inner = nullptr;

    // Shared with the inner pipeline's threads, under `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    GstSample* latest = nullptr;
    guint64 received = 0;
    bool ended = false;
    std::string endDetail;
    bool flushing = false;

    // The streaming thread's own.
    GstVideoInfo in;             // the pictures' layout
    GstVideoInfo out;            // the frames' layout (even sizes for 4:2:0)
    GstBuffer* last = nullptr;   // the last frame sent, reused while no new picture comes
    GstSample* lastIn = nullptr; // the picture it was made of
    guint64 dropped = 0;         // under the object lock
};

using PortalDisplaySource = LiveFrameSourceWith<State>;
GstBaseSrcClass* parentClass = nullptr; // LiveFrameSource's

PortalDisplaySource* self(gpointer p) {
    return PortalDisplaySource::of(p);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    State& st = self(object)->state;
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PropFd:
        st.fd = g_value_get_int(value);
        break;
    case PropPath: {
        const char* path = g_value_get_string(value);
        st.path = path ? path : "";
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(object);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    State& st = self(object)->state;
    switch (id) {
    case PropFd:
        GST_OBJECT_LOCK(object);
        g_value_set_int(value, st.fd);
        GST_OBJECT_UNLOCK(object);
        break;
    case PropPath:
        GST_OBJECT_LOCK(object);
        g_value_set_string(value, st.path.empty() ? nullptr : st.path.c_str());
        GST_OBJECT_UNLOCK(object);
        break;
    case PropDroppedFrames:
        GST_OBJECT_LOCK(object);
        g_value_set_uint64(value, st.dropped);
        GST_OBJECT_UNLOCK(object);
        break;
    case PropReceivedFrames: {
        const std::lock_guard lock(st.mutex);
        g_value_set_uint64(value, st.received);
        break;
    }
    case PropExclusionPossible:
        g_value_set_boolean(value, FALSE);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

void streamEnded(State& st, std::string detail) {
    {
        const std::lock_guard lock(st.mutex);
        if (st.ended)
            return;
        st.ended = true;
        st.endDetail = std::move(detail);
    }
    st.changed.notify_all();
}

GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
    State& st = *static_cast<State*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    {
        const std::lock_guard lock(st.mutex);
        if (st.latest)
            gst_sample_unref(st.latest);
        st.latest = sample;
        ++st.received;
    }
    st.changed.notify_all();
    return GST_FLOW_OK;
}

// On the thread that posts: the stream's end is known at once, whatever the main loop does.
GstBusSyncReply innerMessage(GstBus*, GstMessage* message, gpointer data) {
    State& st = *static_cast<State*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::string detail = error ? error->message : "stream error";
        if (debug)
            detail += std::string(" (") + debug + ")";
        g_clear_error(&error);
        g_free(debug);
        streamEnded(st, std::move(detail));
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        streamEnded(st, "the PipeWire stream ended");
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void closeInner(State& st) {
    if (!st.inner)
        return;
    gst_element_set_state(st.inner, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(st.inner);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(st.inner);
    st.inner = nullptr;
    const std::lock_guard lock(st.mutex);
    if (st.latest)
        gst_sample_unref(std::exchange(st.latest, nullptr));
}

bool openInner(GstElement* element, State& st) {
    GST_OBJECT_LOCK(element);
    const int fd = st.fd;
    const std::string path = st.path;
    GST_OBJECT_UNLOCK(element);
    if (fd < 0) {
        GST_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, ("No screen is shared"),
                          ("no PipeWire remote (fd) given"));
        return false;
    }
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
        return false;
    }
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
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &st, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    if (!gst_element_link(source, sink)) {
        gst_object_unref(gst_object_ref_sink(pipeline));
        GST_ELEMENT_ERROR(element, CORE, NEGOTIATION, ("The shared screen cannot be recorded"),
                          ("cannot link pipewiresrc to appsink"));
        return false;
    }
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &innerMessage, &st, nullptr);
    gst_object_unref(bus);
    st.inner = GST_ELEMENT(gst_object_ref_sink(pipeline));
    {
        const std::lock_guard lock(st.mutex);
        st.ended = false;
        st.endDetail.clear();
        st.received = 0;
    }
    // READY connects to PipeWire: a remote that is not there fails here, before the recording.
    if (gst_element_set_state(st.inner, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        std::string detail;
        {
            const std::lock_guard lock(st.mutex);
            detail = st.endDetail;
        }
        closeInner(st);
        GST_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, ("The shared screen cannot be opened"),
                          ("PipeWire node %s: %s", path.c_str(),
                           detail.empty() ? "pipewiresrc did not get ready" : detail.c_str()));
        return false;
    }
    return true;
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    State& st = self(element)->state;
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && !openInner(element, st))
        return GST_STATE_CHANGE_FAILURE;
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(parentClass)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_READY_TO_NULL)
        closeInner(st);
    return result;
}

gboolean start(GstBaseSrc* src) {
    State& st = self(src)->state;
    parentClass->start(src);
    GST_OBJECT_LOCK(src);
    st.dropped = 0;
    GST_OBJECT_UNLOCK(src);
    if (gst_element_set_state(st.inner, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("The shared screen cannot be recorded"),
                          ("the PipeWire stream did not start"));
        return FALSE;
    }
    return TRUE;
}

gboolean stop(GstBaseSrc* src) {
    State& st = self(src)->state;
    if (st.inner)
        gst_element_set_state(st.inner, GST_STATE_READY);
    if (st.last)
        gst_buffer_unref(std::exchange(st.last, nullptr));
    if (st.lastIn)
        gst_sample_unref(std::exchange(st.lastIn, nullptr));
    return TRUE;
}

// The frames' caps for pictures of `in`: the same layout at even sizes, any frame rate.
GstCaps* framesCaps(const GstVideoInfo& in) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                               gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&in)), "width",
                               G_TYPE_INT, GST_VIDEO_INFO_WIDTH(&in) & ~1, "height", G_TYPE_INT,
                               GST_VIDEO_INFO_HEIGHT(&in) & ~1, "pixel-aspect-ratio",
                               GST_TYPE_FRACTION, 1, 1, "framerate", GST_TYPE_FRACTION_RANGE, 1, 1,
                               240, 1, nullptr);
}

// On the streaming thread, before the first frame: the format is the first picture's.
gboolean negotiate(GstBaseSrc* src) {
    State& st = self(src)->state;
    GstCaps* pictureCaps = nullptr;
    std::string ended;
    {
        std::unique_lock lock(st.mutex);
        st.changed.wait_for(lock, firstPictureTimeout,
                            [&] { return st.flushing || st.ended || st.latest; });
        if (st.flushing)
            return TRUE; // create() sees the flushing and stops
        if (st.latest && gst_sample_get_caps(st.latest))
            pictureCaps = gst_caps_ref(gst_sample_get_caps(st.latest));
        else if (st.ended)
            ended = st.endDetail;
    }
    if (!pictureCaps) {
        if (ended.empty())
            GST_ELEMENT_ERROR(src, RESOURCE, READ, ("The shared screen sent no picture"),
                              ("nothing within %d s", int(firstPictureTimeout.count())));
        else
            GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("The screen is no longer shared"),
                              ("%s", ended.c_str()));
        return FALSE;
    }
    const bool known = gst_video_info_from_caps(&st.in, pictureCaps);
    gst_caps_unref(pictureCaps);
    if (!known || GST_VIDEO_INFO_WIDTH(&st.in) < 2 || GST_VIDEO_INFO_HEIGHT(&st.in) < 2) {
        GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, ("The shared screen cannot be recorded"),
                          ("pictures of unusable caps"));
        return FALSE;
    }
    GstCaps* ours = framesCaps(st.in);
    GstCaps* caps = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(src), ours);
    gst_caps_unref(ours);
    if (gst_caps_is_empty(caps)) {
        gst_caps_unref(caps);
        GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, ("The shared screen cannot be recorded"),
                          ("downstream takes no frames of the shared screen's format"));
        return FALSE;
    }
    caps = gst_caps_truncate(caps);
    caps = gst_caps_make_writable(caps);
    gst_structure_fixate_field_nearest_fraction(gst_caps_get_structure(caps, 0), "framerate", 30,
                                                1);
    caps = gst_caps_fixate(caps);
    const gboolean set = gst_video_info_from_caps(&st.out, caps) &&
                         GST_VIDEO_INFO_FPS_N(&st.out) > 0 && gst_base_src_set_caps(src, caps);
    gst_caps_unref(caps);
    return set; // set_caps (LiveFrameSource's) took the frame rate
}

// A flush wakes the wait for the first picture; until it ends, negotiation gives up at once.
void setFlushing(LiveFrameSource* source, bool flushing) {
    State& st = self(source)->state;
    {
        const std::lock_guard lock(st.mutex);
        st.flushing = flushing;
    }
    if (flushing)
        st.changed.notify_all();
}

// A frame of the picture: its own memory when the layout already matches, else a copy of the
// even-sized part with the default strides.
GstBuffer* frameOf(State& st, GstSample* picture) {
    GstBuffer* in = gst_sample_get_buffer(picture);
    GstVideoMeta* meta = gst_buffer_get_video_meta(in);
    bool sameLayout = GST_VIDEO_INFO_WIDTH(&st.in) == GST_VIDEO_INFO_WIDTH(&st.out) &&
                      GST_VIDEO_INFO_HEIGHT(&st.in) == GST_VIDEO_INFO_HEIGHT(&st.out);
    if (meta)
        for (guint p = 0; p < meta->n_planes; ++p)
            sameLayout = sameLayout && meta->stride[p] == GST_VIDEO_INFO_PLANE_STRIDE(&st.out, p) &&
                         meta->offset[p] == GST_VIDEO_INFO_PLANE_OFFSET(&st.out, p);
    if (sameLayout)
        return gst_buffer_copy(in);
    GstVideoFrame from, to;
    if (!gst_video_frame_map(&from, &st.in, in, GST_MAP_READ))
        return nullptr;
    GstBuffer* out = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&st.out), nullptr);
    if (!gst_video_frame_map(&to, &st.out, out, GST_MAP_WRITE)) {
        gst_video_frame_unmap(&from);
        gst_buffer_unref(out);
        return nullptr;
    }
    // Packed RGB: one plane; the rows of the even-sized part.
    const gsize rowBytes = gsize(GST_VIDEO_FRAME_COMP_PSTRIDE(&to, 0)) * GST_VIDEO_FRAME_WIDTH(&to);
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(&to); ++y)
        std::memcpy(static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&to, 0)) +
                        gsize(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&to, 0),
                    static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&from, 0)) +
                        gsize(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&from, 0),
                    rowBytes);
    gst_video_frame_unmap(&to);
    gst_video_frame_unmap(&from);
    return out;
}

// The newest picture at every frame time.
GstFlowReturn picture(LiveFrameSource* source, const FrameClock::Frame& at, GstBuffer** out) {
    auto* src = GST_BASE_SRC(source);
    State& st = self(source)->state;
    if (at.missed) {
        GST_OBJECT_LOCK(src);
        st.dropped += at.missed;
        GST_OBJECT_UNLOCK(src);
    }
    GstSample* picture = nullptr;
    std::string ended;
    bool hasEnded = false;
    {
        const std::lock_guard lock(st.mutex);
        if (st.ended) {
            hasEnded = true;
            ended = st.endDetail;
        } else if (st.latest) {
            picture = gst_sample_ref(st.latest);
        }
    }
    if (hasEnded) {
        // The recording's other streams go on until the recorder ends them; this one closes
        // its file cleanly with what it has.
        GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("The screen is no longer shared"),
                          ("%s", ended.c_str()));
        return GST_FLOW_EOS;
    }
    if (picture && picture != st.lastIn) {
        GstBuffer* frame = frameOf(st, picture);
        if (!frame) {
            gst_sample_unref(picture);
            GST_ELEMENT_ERROR(src, RESOURCE, READ, ("The shared screen cannot be read"),
                              ("a picture could not be mapped"));
            return GST_FLOW_ERROR;
        }
        if (st.last)
            gst_buffer_unref(st.last);
        st.last = frame;
        if (st.lastIn)
            gst_sample_unref(st.lastIn);
        st.lastIn = picture;
    } else if (picture) {
        gst_sample_unref(picture);
    }
    if (!st.last)
        return GST_FLOW_ERROR; // negotiation saw a picture: not reached
    // The same picture again: new timestamps on its memory.
    *out = gst_buffer_copy(st.last);
    return GST_FLOW_OK;
}

void classInit(LiveFrameSourceClass* klass) {
    parentClass = static_cast<GstBaseSrcClass*>(g_type_class_peek_parent(klass));
    auto* object = G_OBJECT_CLASS(klass);
    object->set_property = &setProperty;
    object->get_property = &getProperty;
    const auto rw =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    const auto ro = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object, PropFd,
        g_param_spec_int("fd", "Remote", "The PipeWire remote (duplicated; the caller keeps it)",
                         -1, G_MAXINT, -1, rw));
    g_object_class_install_property(
        object, PropPath,
        g_param_spec_string("path", "Node", "The node id of the shared stream", nullptr, rw));
    g_object_class_install_property(
        object, PropDroppedFrames,
        g_param_spec_uint64("dropped-frames", "Dropped frames",
                            "Frame times missed because the thread ran late", 0, G_MAXUINT64, 0,
                            ro));
    g_object_class_install_property(object, PropReceivedFrames,
                                    g_param_spec_uint64("received-frames", "Received frames",
                                                        "Pictures that came from PipeWire", 0,
                                                        G_MAXUINT64, 0, ro));
    g_object_class_install_property(
        object, PropExclusionPossible,
        g_param_spec_boolean("exclusion-possible", "Exclusion possible",
                             "Whether windows can be left out (never, for a portal stream)", FALSE,
                             ro));

    // push-frame (LiveFrameSource's) has nothing to do: every frame time gets a frame anyway.
    auto* element = GST_ELEMENT_CLASS(klass);
    element->change_state = &changeState;
    gst_element_class_set_static_metadata(element, "Mivolt portal display source", "Source/Video",
                                          "Records the screen a ScreenCast portal shares",
                                          "Mivolt");
    GstCaps* caps = gst_caps_from_string("video/x-raw,width=[2,32767],height=[2,32767],"
                                         "framerate=[1/1,240/1]");
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    auto* base = GST_BASE_SRC_CLASS(klass);
    base->start = &start;
    base->stop = &stop;
    base->negotiate = &negotiate;
    klass->picture = &picture;
    klass->unlock = [](LiveFrameSource* source) { setFlushing(source, true); };
    klass->unlockStop = [](LiveFrameSource* source) { setFlushing(source, false); };
}

} // namespace

GType portalDisplaySourceType() {
    static const GType type = [] {
        GST_DEBUG_CATEGORY_INIT(portalSourceDebug, "mivoltportalsrc", 0,
                                "Mivolt portal display source");
        return PortalDisplaySource::registerType("MivoltPortalDisplaySource", &classInit);
    }();
    return type;
}
