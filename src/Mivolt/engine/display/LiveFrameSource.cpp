#include "engine/display/LiveFrameSource.h"

#include <gst/video/video.h>

namespace {

GstPushSrcClass* parentClass = nullptr;

LiveFrameSource* self(gpointer p) {
    return reinterpret_cast<LiveFrameSource*>(p);
}

LiveFrameSourceClass* classOf(gpointer p) {
    return reinterpret_cast<LiveFrameSourceClass*>(G_OBJECT_GET_CLASS(p));
}

void instanceInit(GTypeInstance* instance, gpointer) {
    auto* s = self(instance);
    new (&s->frames) FrameClock();
    new (&s->frameWanted) std::atomic<bool>(false);
    gst_base_src_set_live(GST_BASE_SRC(s), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(s), GST_FORMAT_TIME);
}

void finalize(GObject* object) {
    self(object)->frames.~FrameClock();
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

gboolean start(GstBaseSrc* src) {
    self(src)->frames.restart();
    return TRUE;
}

GstCaps* fixate(GstBaseSrc* src, GstCaps* caps) {
    caps = gst_caps_make_writable(caps);
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        gst_structure_fixate_field_nearest_fraction(gst_caps_get_structure(caps, i), "framerate",
                                                    30, 1);
    return GST_BASE_SRC_CLASS(parentClass)->fixate(src, caps);
}

gboolean setCaps(GstBaseSrc* src, GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FPS_N(&info) <= 0)
        return FALSE;
    self(src)->frames.setFrameDuration(gst_util_uint64_scale_int(
        GST_SECOND, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info)));
    return TRUE;
}

gboolean query(GstBaseSrc* src, GstQuery* q) {
    const GstClockTime frameDuration = self(src)->frames.frameDuration();
    if (GST_QUERY_TYPE(q) == GST_QUERY_LATENCY && GST_CLOCK_TIME_IS_VALID(frameDuration)) {
        // A frame is ready one frame time after its capture began at the latest.
        gst_query_set_latency(q, TRUE, frameDuration, frameDuration);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(parentClass)->query(src, q);
}

gboolean unlock(GstBaseSrc* src) {
    self(src)->frames.interrupt();
    if (auto* hook = classOf(src)->unlock)
        hook(self(src));
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* src) {
    self(src)->frames.resume();
    if (auto* hook = classOf(src)->unlockStop)
        hook(self(src));
    return TRUE;
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out) {
    LiveFrameSource* source = self(push);
    for (;;) {
        const std::optional<FrameClock::Frame> frame = source->frames.next(GST_ELEMENT(push));
        if (!frame)
            return GST_FLOW_FLUSHING;
        GstBuffer* buffer = nullptr;
        const GstFlowReturn result = classOf(push)->picture(source, *frame, &buffer);
        if (result != GST_FLOW_OK)
            return result;
        if (!buffer)
            continue;
        GST_BUFFER_PTS(buffer) = frame->time;
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(buffer) = source->frames.frameDuration();
        GST_BUFFER_OFFSET(buffer) = frame->index;
        GST_BUFFER_OFFSET_END(buffer) = frame->index + 1;
        *out = buffer;
        return GST_FLOW_OK;
    }
}

GstFlowReturn noPicture(LiveFrameSource*, const FrameClock::Frame&, GstBuffer**) {
    return GST_FLOW_NOT_SUPPORTED;
}

void classInit(gpointer klass, gpointer) {
    parentClass = static_cast<GstPushSrcClass*>(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = &finalize;
    g_signal_new_class_handler(
        "push-frame", G_TYPE_FROM_CLASS(klass), GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
        G_CALLBACK(+[](GstElement* element, gpointer) { self(element)->frameWanted = true; }),
        nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
    auto* base = GST_BASE_SRC_CLASS(klass);
    base->start = &start;
    base->fixate = &fixate;
    base->set_caps = &setCaps;
    base->query = &query;
    base->unlock = &unlock;
    base->unlock_stop = &unlockStop;
    GST_PUSH_SRC_CLASS(klass)->create = &create;
    static_cast<LiveFrameSourceClass*>(klass)->picture = &noPicture;
}

} // namespace

GType liveFrameSourceType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(LiveFrameSourceClass);
        info.class_init = &classInit;
        info.instance_size = sizeof(LiveFrameSource);
        info.instance_init = &instanceInit;
        return g_type_register_static(GST_TYPE_PUSH_SRC, "MivoltLiveFrameSource", &info,
                                      G_TYPE_FLAG_ABSTRACT);
    }();
    return type;
}
