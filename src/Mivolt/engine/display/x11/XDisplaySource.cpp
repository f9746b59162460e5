#include "engine/display/x11/XDisplaySource.h"

#include "engine/display/LiveFrameSource.h"
#include "engine/display/x11/XFrameSlots.h"
#include "engine/display/x11/XScreenCapture.h"

#include <gst/video/video.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

GST_DEBUG_CATEGORY_STATIC(displaySourceDebug);
#define GST_CAT_DEFAULT displaySourceDebug

namespace {

enum Property {
    PropDisplayName = 1,
    PropX,
    PropY,
    PropWidth,
    PropHeight,
    PropShowPointer,
    PropExcludeCurrentProcess,
    PropExclusionPossible,
    PropCopiedFrames,
    PropDroppedFrames,
    PropSkipUnchanged,
    PropSkippedFrames,
};

// With skip-unchanged, a frame still goes out this often on a static screen (to the nearest
// frame time: frame times are whole nanoseconds), so that every fragment of the file holds one
// and the picture's time stays on the clock.
constexpr GstClockTime unchangedInterval = GST_SECOND / 2;

struct PollFree {
    void operator()(GstPoll* p) const { gst_poll_free(p); }
};

struct State {
    // Settings, under the object lock.
    std::string displayName;
    int x = 0, y = 0, width = 0, height = 0;
    bool showPointer = false;
    bool excludeCurrentProcess = false;
    bool skipUnchanged = true;

    // Open from READY to NULL; used by the streaming thread only while running.
    std::unique_ptr<XScreenCapture> capture;
    GstBuffer* last = nullptr; // the last frame, reused while nothing changes
    GstClockTime lastPushed = GST_CLOCK_TIME_NONE;
    std::shared_ptr<XFrameSlots> slots = std::make_shared<XFrameSlots>();
    guint64 dropped = 0;
    guint64 skipped = 0; // frame times left out because nothing changed
    // Wakes when the X server sends something (a change), or at once when flushing.
    std::unique_ptr<GstPoll, PollFree> changes{gst_poll_new(TRUE)};
    GstPollFD connection{};
};

using XDisplaySource = LiveFrameSourceWith<State>;
GstBaseSrcClass* parentClass = nullptr; // LiveFrameSource's

XDisplaySource* self(gpointer p) {
    return XDisplaySource::of(p);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    State& st = self(object)->state;
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PropDisplayName: {
        const char* name = g_value_get_string(value);
        st.displayName = name ? name : "";
        break;
    }
    case PropX:
        st.x = g_value_get_int(value);
        break;
    case PropY:
        st.y = g_value_get_int(value);
        break;
    case PropWidth:
        st.width = g_value_get_int(value);
        break;
    case PropHeight:
        st.height = g_value_get_int(value);
        break;
    case PropShowPointer:
        st.showPointer = g_value_get_boolean(value);
        break;
    case PropExcludeCurrentProcess:
        st.excludeCurrentProcess = g_value_get_boolean(value);
        break;
    case PropSkipUnchanged:
        st.skipUnchanged = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(object);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    State& st = self(object)->state;
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PropDisplayName:
        g_value_set_string(value, st.displayName.empty() ? nullptr : st.displayName.c_str());
        break;
    case PropX:
        g_value_set_int(value, st.x);
        break;
    case PropY:
        g_value_set_int(value, st.y);
        break;
    case PropWidth:
        g_value_set_int(value, st.width);
        break;
    case PropHeight:
        g_value_set_int(value, st.height);
        break;
    case PropShowPointer:
        g_value_set_boolean(value, st.showPointer);
        break;
    case PropExcludeCurrentProcess:
        g_value_set_boolean(value, st.excludeCurrentProcess);
        break;
    case PropExclusionPossible:
        g_value_set_boolean(value, st.capture && st.capture->exclusionPossible());
        break;
    case PropCopiedFrames:
        g_value_set_uint64(value, st.capture ? st.capture->copiedFrames() : 0);
        break;
    case PropDroppedFrames:
        g_value_set_uint64(value, st.dropped);
        break;
    case PropSkipUnchanged:
        g_value_set_boolean(value, st.skipUnchanged);
        break;
    case PropSkippedFrames:
        g_value_set_uint64(value, st.skipped);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(object);
}

// The connection opens on the way to READY, so that a missing display fails early and the
// caps and exclusion-possible are known before the pipeline runs.
GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    State& st = self(element)->state;
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        GST_OBJECT_LOCK(element);
        const std::string name = st.displayName;
        GST_OBJECT_UNLOCK(element);
        try {
            auto capture = std::make_unique<XScreenCapture>(name.empty() ? nullptr : name.c_str());
            GST_OBJECT_LOCK(element);
            st.capture = std::move(capture);
            GST_OBJECT_UNLOCK(element);
        } catch (const std::exception& e) {
            GST_ELEMENT_ERROR(element, RESOURCE, OPEN_READ,
                              ("Cannot open the X display \"%s\" for recording",
                               name.empty() ? g_getenv("DISPLAY") : name.c_str()),
                              ("%s", e.what()));
            return GST_STATE_CHANGE_FAILURE;
        }
    }
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(parentClass)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_READY_TO_NULL) {
        GST_OBJECT_LOCK(element);
        auto capture = std::move(st.capture);
        GST_OBJECT_UNLOCK(element);
    }
    return result;
}

gboolean start(GstBaseSrc* src) {
    State& st = self(src)->state;
    GST_OBJECT_LOCK(src);
    const XScreenCapture::Region region{st.x, st.y, st.width, st.height};
    const bool exclude = st.excludeCurrentProcess, pointer = st.showPointer;
    GST_OBJECT_UNLOCK(src);
    try {
        st.capture->begin(region, exclude, pointer, XFrameSlots::frameCount);
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("Cannot record this part of the screen"),
                          ("%s (region %d,%d %dx%d of %dx%d)", e.what(), region.x, region.y,
                           region.width, region.height, st.capture->screenWidth(),
                           st.capture->screenHeight()));
        return FALSE;
    }
    parentClass->start(src);
    gst_poll_fd_init(&st.connection);
    st.connection.fd = st.capture->fileDescriptor();
    gst_poll_add_fd(st.changes.get(), &st.connection);
    gst_poll_fd_ctl_read(st.changes.get(), &st.connection, TRUE);
    st.dropped = 0;
    st.skipped = 0;
    if (exclude && !st.capture->exclusionPossible()) {
        GST_ELEMENT_WARNING_WITH_DETAILS(
            src, RESOURCE, SETTINGS,
            ("The windows of this application cannot be left out of the recording"),
            ("the X server has no Composite extension; recording the plain screen"),
            ("exclusion-possible", G_TYPE_BOOLEAN, FALSE, nullptr));
    }
    GST_INFO_OBJECT(src, "capturing %dx%d at %d,%d, %s", st.capture->region().width,
                    st.capture->region().height, st.capture->region().x, st.capture->region().y,
                    st.capture->composing() ? "composed from the windows" : "copied from the root");
    return TRUE;
}

gboolean stop(GstBaseSrc* src) {
    State& st = self(src)->state;
    if (st.last)
        gst_buffer_unref(std::exchange(st.last, nullptr));
    if (st.connection.fd >= 0)
        gst_poll_remove_fd(st.changes.get(), &st.connection);
    gst_poll_fd_init(&st.connection);
    if (st.capture)
        st.capture->end();
    // Frames still out keep their memory; the next start fills new ones.
    st.slots = std::make_shared<XFrameSlots>();
    return TRUE;
}

GstCaps* getCaps(GstBaseSrc* src, GstCaps* filter) {
    State& st = self(src)->state;
    GST_OBJECT_LOCK(src);
    int width = st.width, height = st.height;
    const int screenWidth = st.capture ? st.capture->screenWidth() : 0;
    const int screenHeight = st.capture ? st.capture->screenHeight() : 0;
    if (width <= 0 && screenWidth)
        width = screenWidth - st.x;
    if (height <= 0 && screenHeight)
        height = screenHeight - st.y;
    GST_OBJECT_UNLOCK(src);
    if (width <= 0 || height <= 0)
        return parentClass->get_caps(src, filter);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
                                        G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "framerate",
                                        GST_TYPE_FRACTION_RANGE, 1, 1, 240, 1, nullptr);
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// A flush wakes a wait for a free frame; until it ends, none is handed out.
void setFlushing(LiveFrameSource* source, bool flushing) {
    GST_OBJECT_LOCK(source);
    const std::shared_ptr<XFrameSlots> slots = self(source)->state.slots;
    GST_OBJECT_UNLOCK(source);
    slots->setFlushing(flushing);
    gst_poll_set_flushing(self(source)->state.changes.get(), flushing);
}

// The element's running time now (0 without a clock).
GstClockTime runningTime(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    if (!clock)
        return 0;
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(element);
    gst_object_unref(clock);
    return now;
}

// Waits until the screen changes or the running time reaches `until`; true when it changed.
// Nothing is read while waiting but what the server sends. Throws what update() throws.
bool waitForChange(GstElement* element, State& st, GstClockTime until) {
    GstClock* clock = gst_element_get_clock(element);
    if (!clock)
        return false;
    const GstClockTime base = gst_element_get_base_time(element);
    bool changed = false;
    for (;;) {
        const GstClockTime now = gst_clock_get_time(clock) - base;
        if (now >= until)
            break;
        const gint ready = gst_poll_wait(st.changes.get(), until - now);
        if (ready < 0 && errno != EINTR && errno != EAGAIN)
            break; // flushing
        // A broken connection stays readable: it is reported at the next frame time, as a
        // source without this wait would (the application's own connection says it first).
        if (ready > 0 && st.capture->connectionBroken())
            break;
        if (ready > 0 && st.capture->update()) {
            changed = true;
            break;
        }
    }
    gst_object_unref(clock);
    return changed;
}

// A frame of the screen as it is now, the pointer drawn on it; it becomes the last frame.
// The server writes into the frame itself: only what changed since that frame was last filled,
// and no copy of the picture in this process.
GstFlowReturn renderFrame(LiveFrameSource* source, State& st, const FrameClock::Frame& frame,
                          GstBuffer** out) {
    auto* src = GST_BASE_SRC(source);
    const int index = st.slots->take();
    if (index < 0)
        return GST_FLOW_FLUSHING;
    GstBuffer* buffer =
        st.slots->lend(index, st.capture->frameMemory(index), st.capture->frameSize());
    const bool late =
        runningTime(GST_ELEMENT(src)) > frame.time + source->frames.frameDuration() / 2;
    try {
        st.capture->render(index);
    } catch (const std::exception& e) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(src, RESOURCE, READ, ("Cannot record the screen"), ("%s", e.what()));
        return GST_FLOW_ERROR;
    }
    st.capture->drawPointer(index);
    if (st.last)
        gst_buffer_unref(st.last);
    st.last = gst_buffer_ref(buffer);
    if (late) {
        // Taken more than half a frame time after its frame time (after a wait for a free
        // frame): the picture of a later frame time. This frame time's own is lost, and
        // counted.
        GST_OBJECT_LOCK(src);
        ++st.dropped;
        GST_OBJECT_UNLOCK(src);
    }
    *out = buffer;
    return GST_FLOW_OK;
}

// With skip-unchanged, nothing goes out at a frame time at which nothing changed (unless
// push-frame asked for it, or the last frame went out half a second ago).
GstFlowReturn picture(LiveFrameSource* source, const FrameClock::Frame& frame, GstBuffer** out) {
    auto* src = GST_BASE_SRC(source);
    State& st = self(source)->state;
    GST_OBJECT_LOCK(src);
    const bool skipUnchanged = st.skipUnchanged;
    GST_OBJECT_UNLOCK(src);
    bool copied = false, pointerMoved = false;
    try {
        copied = st.capture->update();
        pointerMoved = st.capture->updatePointer();
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(src, RESOURCE, READ, ("Cannot record the screen"), ("%s", e.what()));
        return GST_FLOW_ERROR;
    }
    bool changed = copied || pointerMoved || !st.last;
    // A frame asked for before this frame time goes out at once; one asked for while waiting
    // below is for the next frame time (a recorder that ends wants a frame from after its end).
    bool wanted = false;
    if (!changed && skipUnchanged && !(wanted = liveFrameSourceTakeFrameWanted(source))) {
        // A change drawn just before the frame time may be reported just after it: until half
        // a frame time later it still belongs to this frame time, which is not called unchanged
        // before then (taking it at the next one would lose its picture to the one after).
        try {
            copied = changed = waitForChange(GST_ELEMENT(src), st,
                                             frame.time + source->frames.frameDuration() / 2);
        } catch (const std::exception& e) {
            GST_ELEMENT_ERROR(src, RESOURCE, READ, ("Cannot record the screen"), ("%s", e.what()));
            return GST_FLOW_ERROR;
        }
    }
    // Frame times missed while the picture stayed the same lost nothing when unchanged
    // frames are skipped anyway: only a change (Damage collects every one meanwhile) makes
    // them lost frames.
    GST_OBJECT_LOCK(src);
    (!skipUnchanged || changed ? st.dropped : st.skipped) += frame.missed;
    GST_OBJECT_UNLOCK(src);
    if (skipUnchanged && !changed && !wanted &&
        frame.time + source->frames.frameDuration() / 2 < st.lastPushed + unchangedInterval) {
        GST_OBJECT_LOCK(src);
        ++st.skipped;
        GST_OBJECT_UNLOCK(src);
        return GST_FLOW_OK;
    }
    st.lastPushed = frame.time;
    GstBuffer* buffer = nullptr;
    if (!copied && !pointerMoved && st.last) {
        // The same picture: new timestamps on the last frame's memory, nothing copied.
        buffer = gst_buffer_copy(st.last);
    } else if (const GstFlowReturn rendered = renderFrame(source, st, frame, &buffer);
               rendered != GST_FLOW_OK) {
        return rendered;
    }
    *out = buffer;
    return GST_FLOW_OK;
}

// Long as a GObject class_init is: the element's vfuncs and every property with its text.
void classInit(LiveFrameSourceClass* klass) {
    parentClass = static_cast<GstBaseSrcClass*>(g_type_class_peek_parent(klass));
    auto* object = G_OBJECT_CLASS(klass);
    object->set_property = &setProperty;
    object->get_property = &getProperty;
    const auto rw =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    const auto ro = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(object, PropDisplayName,
                                    g_param_spec_string("display-name", "Display",
                                                        "X display to record (default: $DISPLAY)",
                                                        nullptr, rw));
    g_object_class_install_property(
        object, PropX, g_param_spec_int("x", "X", "Left edge of the region", 0, G_MAXINT16, 0, rw));
    g_object_class_install_property(
        object, PropY, g_param_spec_int("y", "Y", "Top edge of the region", 0, G_MAXINT16, 0, rw));
    g_object_class_install_property(
        object, PropWidth,
        g_param_spec_int("width", "Width", "Width of the region (0: to the screen's edge)", 0,
                         G_MAXINT16, 0, rw));
    g_object_class_install_property(
        object, PropHeight,
        g_param_spec_int("height", "Height", "Height of the region (0: to the screen's edge)", 0,
                         G_MAXINT16, 0, rw));
    g_object_class_install_property(object, PropShowPointer,
                                    g_param_spec_boolean("show-pointer", "Show pointer",
                                                         "Draw the pointer into the frames", FALSE,
                                                         rw));
    g_object_class_install_property(
        object, PropExcludeCurrentProcess,
        g_param_spec_boolean("exclude-current-process", "Exclude current process",
                             "Leave every window of this process out of the frames", FALSE, rw));
    g_object_class_install_property(
        object, PropExclusionPossible,
        g_param_spec_boolean("exclusion-possible", "Exclusion possible",
                             "Whether windows can be left out (the X server has Composite)", FALSE,
                             ro));
    g_object_class_install_property(
        object, PropCopiedFrames,
        g_param_spec_uint64("copied-frames", "Copied frames",
                            "Frames in which the screen changed (copied from the X server)", 0,
                            G_MAXUINT64, 0, ro));
    g_object_class_install_property(
        object, PropDroppedFrames,
        g_param_spec_uint64("dropped-frames", "Dropped frames",
                            "Frame times missed because the capture ran late", 0, G_MAXUINT64, 0,
                            ro));

    g_object_class_install_property(
        object, PropSkippedFrames,
        g_param_spec_uint64("skipped-frames", "Skipped frames",
                            "Frame times left out because the picture had not changed", 0,
                            G_MAXUINT64, 0, ro));
    g_object_class_install_property(
        object, PropSkipUnchanged,
        g_param_spec_boolean("skip-unchanged", "Skip unchanged",
                             "Send a frame only when the picture changed (and twice a second on "
                             "a static screen): the encoder then idles too",
                             TRUE, rw));
    auto* element = GST_ELEMENT_CLASS(klass);
    element->change_state = &changeState;
    gst_element_class_set_static_metadata(element, "Mivolt display source", "Source/Video",
                                          "Records a region of the X screen", "Mivolt");
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx,width=[1,32767],"
                                         "height=[1,32767],framerate=[1/1,240/1]");
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    auto* base = GST_BASE_SRC_CLASS(klass);
    base->start = &start;
    base->stop = &stop;
    base->get_caps = &getCaps;
    klass->picture = &picture;
    klass->unlock = [](LiveFrameSource* source) { setFlushing(source, true); };
    klass->unlockStop = [](LiveFrameSource* source) { setFlushing(source, false); };
}

} // namespace

GType xDisplaySourceType() {
    static const GType type = [] {
        GST_DEBUG_CATEGORY_INIT(displaySourceDebug, "mivoltdisplaysrc", 0, "Mivolt display source");
        return XDisplaySource::registerType("MivoltDisplaySource", &classInit);
    }();
    return type;
}

void forceKeyFramesEvery(GstPad* encoderInput, GstClockTime interval, GstClockTime frame) {
    struct Cadence {
        GstClockTime interval, frame;
        GstClockTime last; // of the last key frame asked for; the first frame is one anyway
    };
    auto* cadence = g_new0(Cadence, 1);
    cadence->interval = interval;
    cadence->frame = frame;
    gst_pad_add_probe(
        encoderInput, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
            auto* c = static_cast<Cadence*>(data);
            const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
            if (GST_CLOCK_TIME_IS_VALID(pts) && pts + c->frame / 2 >= c->last + c->interval) {
                c->last = pts;
                gst_pad_push_event(pad, gst_video_event_new_downstream_force_key_unit(
                                            GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE,
                                            GST_CLOCK_TIME_NONE, FALSE, 0));
            }
            return GST_PAD_PROBE_OK;
        },
        cadence, g_free);
}
