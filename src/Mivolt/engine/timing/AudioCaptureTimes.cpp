#include "engine/timing/AudioCaptureTimes.h"

#include "engine/gst/GstHandle.h"

#include <gst/audio/audio.h>

namespace {

// Samples written into the ring buffer so far, in the sample numbers of the source's buffer
// offsets, with the clock's time read while that count held.
struct RingPosition {
    guint64 written;
    GstClockTime now;
};

RingPosition ringPosition(GstAudioRingBuffer* ring, GstClock* clock) {
    // The ring buffer's thread may finish a segment between the two reads; read again then, so
    // the count and the time belong together (it finishes one every few milliseconds at most).
    for (;;) {
        const gint before = g_atomic_int_get(&ring->segdone);
        const GstClockTime now = gst_clock_get_time(clock);
        if (g_atomic_int_get(&ring->segdone) == before)
            return {guint64(before - ring->segbase) * guint64(ring->samples_per_seg), now};
    }
}

// The sample rate of what `pad` carries, 0 before its format is known.
int rateOf(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstAudioInfo info;
    const bool known = caps && gst_audio_info_from_caps(&info, caps);
    if (caps)
        gst_caps_unref(caps);
    return known ? GST_AUDIO_INFO_RATE(&info) : 0;
}

GstPadProbeReturn restamp(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* src = static_cast<GstAudioBaseSrc*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstAudioRingBuffer* ring = src->ringbuffer;
    if (!ring || !GST_BUFFER_OFFSET_END_IS_VALID(buffer) || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const int rate = rateOf(pad);
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(src));
    if (!clock || rate <= 0) {
        if (clock)
            gst_object_unref(clock);
        return GST_PAD_PROBE_OK;
    }
    const RingPosition at = ringPosition(ring, clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(src));

    // Behind the buffer's first sample: the buffer itself and what the ring buffer holds after
    // it. The server's own reported delay is left out: at a stream's start it is stale (seen:
    // 32 ms too large for the first 120 ms, then under a millisecond), and a stream placed by
    // those first capture times would start that much early.
    const guint64 first = GST_BUFFER_OFFSET(buffer);
    const guint64 behind = at.written > first ? at.written - first : 0;
    const GstClockTime age = gst_util_uint64_scale_int(behind, GST_SECOND, rate);
    if (at.now < base + age)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = at.now - base - age;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

} // namespace

void stampAudioCaptureTimes(GstElement* source) {
    if (!GST_IS_AUDIO_BASE_SRC(source))
        return;
    // Without its own resyncs: the base class would otherwise skip the ring buffer ahead by whole
    // segments when it thinks it is behind, and throw the skipped audio away.
    gst_util_set_object_arg(G_OBJECT(source), "slave-method", "re-timestamp");
    PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(source, "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, restamp, source, nullptr);
}
