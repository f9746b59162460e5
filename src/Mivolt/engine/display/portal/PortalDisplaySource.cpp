#include "engine/display/portal/PortalDisplaySource.h"

#include "engine/display/LiveFrameSource.h"
#include "engine/display/portal/PipeWireNodeFormats.h"
#include "engine/display/portal/PortalPictureFrames.h"
#include "engine/display/portal/PortalPipeWireStream.h"

#include <gst/video/video.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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
    PropSkipUnchanged,
    PropSkippedFrames,
};

// With skip-unchanged, a frame still goes out this often while no new picture comes (to the
// nearest frame time), as on X11: the file's pictures stay at most this far apart.
constexpr GstClockTime unchangedInterval = GST_SECOND / 2;

// How long the stream may take to send its first picture after the recording began to play.
constexpr std::chrono::seconds firstPictureTimeout{10};

// How long PipeWire may take to tell the formats the shared screen's node offers.
constexpr std::chrono::seconds formatsTimeout{5};

struct State {
    State() {
        gst_video_info_init(&in);
        gst_video_info_init(&out);
    }

    // Settings, under the object lock.
    int fd = -1;
    std::string path;

    // The inner pipeline, open from READY to NULL.
    PortalPipeWireStream stream;

    // The streaming thread's own.
    GstVideoInfo in;             // the pictures' layout
    GstVideoInfo out;            // the frames' layout (even sizes for 4:2:0)
    GstBuffer* last = nullptr;   // the last frame sent, reused while no new picture comes
    GstSample* lastIn = nullptr; // the picture it was made of
    // Pictures of another size or format than the first (the output's mode changed while
    // recording) are scaled into the frames' size by this converter, made for their layout.
    GstVideoConverter* scaler = nullptr;
    GstVideoInfo scalerIn;
    guint64 dropped = 0;       // under the object lock
    bool skipUnchanged = true; // under the object lock
    guint64 skipped = 0;       // under the object lock: frame times left out, nothing new
    GstClockTime lastPushed = GST_CLOCK_TIME_NONE;
};

using PortalDisplaySource = LiveFrameSourceWith<State>;
using Layout = PortalPictureFrames::Layout;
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
    case PropReceivedFrames:
        g_value_set_uint64(value, st.stream.received());
        break;
    case PropExclusionPossible:
        g_value_set_boolean(value, FALSE);
        break;
    case PropSkipUnchanged:
        GST_OBJECT_LOCK(object);
        g_value_set_boolean(value, st.skipUnchanged);
        GST_OBJECT_UNLOCK(object);
        break;
    case PropSkippedFrames:
        GST_OBJECT_LOCK(object);
        g_value_set_uint64(value, st.skipped);
        GST_OBJECT_UNLOCK(object);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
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
    // The conversion reads the pixels, so the pictures must come in shared memory: a node that
    // offers only DMA-BUF fails here, saying so, instead of pipewiresrc waiting out its
    // negotiation. A node that cannot be read is left to pipewiresrc.
    char* end = nullptr;
    const unsigned long node = std::strtoul(path.c_str(), &end, 10);
    if (!path.empty() && end && *end == '\0') {
        const auto offer =
            PipeWireNodeFormats::read(fd, static_cast<std::uint32_t>(node), formatsTimeout);
        if (offer && offer->onlyDmaBuf()) {
            GST_ELEMENT_ERROR(element, STREAM, FORMAT,
                              ("The shared screen cannot be recorded: the desktop gives its "
                               "pictures only as DMA-BUF (GPU memory), and they are read from "
                               "shared memory here"),
                              ("PipeWire node %s offers %d formats, each with a DRM modifier",
                               path.c_str(), offer->formats));
            return false;
        }
    }
    return st.stream.open(element, fd, path);
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    State& st = self(element)->state;
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && !openInner(element, st))
        return GST_STATE_CHANGE_FAILURE;
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(parentClass)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_READY_TO_NULL)
        st.stream.close();
    return result;
}

gboolean start(GstBaseSrc* src) {
    State& st = self(src)->state;
    parentClass->start(src);
    GST_OBJECT_LOCK(src);
    st.dropped = 0;
    st.skipped = 0;
    GST_OBJECT_UNLOCK(src);
    st.lastPushed = GST_CLOCK_TIME_NONE;
    if (!st.stream.play()) {
        GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("The shared screen cannot be recorded"),
                          ("the PipeWire stream did not start"));
        return FALSE;
    }
    return TRUE;
}

gboolean stop(GstBaseSrc* src) {
    State& st = self(src)->state;
    st.stream.stop();
    if (st.last)
        gst_buffer_unref(std::exchange(st.last, nullptr));
    if (st.lastIn)
        gst_sample_unref(std::exchange(st.lastIn, nullptr));
    if (st.scaler)
        gst_video_converter_free(std::exchange(st.scaler, nullptr));
    return TRUE;
}

// On the streaming thread, before the first frame: the format is the first picture's.
gboolean negotiate(GstBaseSrc* src) {
    State& st = self(src)->state;
    const PortalPipeWireStream::Newest first = st.stream.waitForPicture(firstPictureTimeout);
    if (first.flushing)
        return TRUE; // create() sees the flushing and stops
    GstCaps* pictureCaps = nullptr;
    std::string ended;
    if (first.picture) {
        if (GstCaps* caps = gst_sample_get_caps(first.picture))
            pictureCaps = gst_caps_ref(caps);
        gst_sample_unref(first.picture);
    }
    if (!pictureCaps && first.ended)
        ended = first.endDetail;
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
    GstCaps* ours = PortalPictureFrames::framesCaps(st.in);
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

// A picture whose layout is not the first one's, scaled into the frames' size: the recording
// keeps its size when the shared output's mode changes.
GstBuffer* scaledFrameOf(GstBaseSrc* src, State& st, GstSample* picture, const GstVideoInfo& info) {
    if (!st.scaler || !gst_video_info_is_equal(&st.scalerIn, &info)) {
        if (st.scaler)
            gst_video_converter_free(st.scaler);
        st.scalerIn = info;
        st.scaler = gst_video_converter_new(&st.scalerIn, &st.out, nullptr);
        GST_ELEMENT_WARNING(src, STREAM, FORMAT, ("The shared screen changed its size"),
                            ("%dx%d %s from now on, scaled into the recording's %dx%d",
                             GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                             GST_VIDEO_INFO_NAME(&info), GST_VIDEO_INFO_WIDTH(&st.out),
                             GST_VIDEO_INFO_HEIGHT(&st.out)));
    }
    if (!st.scaler)
        return nullptr;
    return PortalPictureFrames::scaled(st.scaler, st.scalerIn, st.out, picture);
}

// A new picture becomes the last frame (its reference taken over), or the display's file ends
// when it cannot be made one.
GstFlowReturn takePicture(GstBaseSrc* src, State& st, GstSample* picture) {
    GstVideoInfo info;
    const Layout layout = PortalPictureFrames::layoutOf(st.in, picture, &info);
    if (layout == Layout::unknown) {
        // Never a frame of the wrong size (the encoder's input would freeze): the display's
        // file ends here, saying why.
        const gsize size = gst_buffer_get_size(gst_sample_get_buffer(picture));
        gst_sample_unref(picture);
        GST_ELEMENT_ERROR(src, STREAM, FORMAT, ("The shared screen changed its size"),
                          ("a picture of %" G_GSIZE_FORMAT " bytes does not hold the %dx%d "
                           "of the recording, and nothing says what it holds",
                           size, GST_VIDEO_INFO_WIDTH(&st.in), GST_VIDEO_INFO_HEIGHT(&st.in)));
        return GST_FLOW_ERROR;
    }
    GstBuffer* frame = layout == Layout::first ? PortalPictureFrames::copied(st.in, st.out, picture)
                                               : scaledFrameOf(src, st, picture, info);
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
    return GST_FLOW_OK;
}

// The newest picture at every frame time. With skip-unchanged (the rule of the X11 source),
// nothing goes out at a frame time when no new picture came since the last frame (unless
// push-frame asked for it, or the last frame went out half a second ago): compositors send a
// picture when the screen changed, and a static screen costs next to nothing.
GstFlowReturn picture(LiveFrameSource* source, const FrameClock::Frame& at, GstBuffer** out) {
    auto* src = GST_BASE_SRC(source);
    State& st = self(source)->state;
    GST_OBJECT_LOCK(src);
    const bool skipUnchanged = st.skipUnchanged;
    GST_OBJECT_UNLOCK(src);
    const PortalPipeWireStream::Newest newest = st.stream.newest();
    GstSample* picture = newest.picture;
    if (newest.ended) {
        // The recording's other streams go on until the recorder ends them; this one closes
        // its file cleanly with what it has.
        GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("The screen is no longer shared"),
                          ("%s", newest.endDetail.c_str()));
        return GST_FLOW_EOS;
    }
    const bool changed = !st.last || (picture && picture != st.lastIn);
    // Frame times missed while nothing new came lost nothing when unchanged frames are skipped.
    if (at.missed) {
        GST_OBJECT_LOCK(src);
        (!skipUnchanged || changed ? st.dropped : st.skipped) += at.missed;
        GST_OBJECT_UNLOCK(src);
    }
    if (skipUnchanged && !changed && !liveFrameSourceTakeFrameWanted(source) &&
        GST_CLOCK_TIME_IS_VALID(st.lastPushed) &&
        at.time + source->frames.frameDuration() / 2 < st.lastPushed + unchangedInterval) {
        if (picture)
            gst_sample_unref(picture);
        GST_OBJECT_LOCK(src);
        ++st.skipped;
        GST_OBJECT_UNLOCK(src);
        return GST_FLOW_OK;
    }
    st.lastPushed = at.time;
    if (picture && picture != st.lastIn) {
        if (const GstFlowReturn taken = takePicture(src, st, picture); taken != GST_FLOW_OK)
            return taken;
    } else if (picture) {
        gst_sample_unref(picture);
    }
    if (!st.last)
        return GST_FLOW_ERROR; // negotiation saw a picture: not reached
    // The same picture again: new timestamps on its memory.
    *out = gst_buffer_copy(st.last);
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
        object, PropSkipUnchanged,
        g_param_spec_boolean("skip-unchanged", "Skip unchanged",
                             "Send no frame at a frame time when no new picture came (one still "
                             "goes out every half second)",
                             TRUE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PropSkippedFrames,
        g_param_spec_uint64("skipped-frames", "Skipped frames",
                            "Frame times left out because no new picture came", 0, G_MAXUINT64, 0,
                            ro));
    g_object_class_install_property(
        object, PropExclusionPossible,
        g_param_spec_boolean("exclusion-possible", "Exclusion possible",
                             "Whether windows can be left out (never, for a portal stream)", FALSE,
                             ro));

    // push-frame (LiveFrameSource's): the next frame time gets a frame even without a new
    // picture.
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
    // A flush wakes the wait for the first picture; until it ends, negotiation gives up at once.
    klass->unlock = [](LiveFrameSource* source) { self(source)->state.stream.setFlushing(true); };
    klass->unlockStop = [](LiveFrameSource* source) {
        self(source)->state.stream.setFlushing(false);
    };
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
