#include "engine/timing/StreamTiming.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A gap or overlap this large between capture times and samples is a break in the stream (an
// overrun, a stall): it is closed at once with silence or by dropping samples.
constexpr double jumpSeconds = 0.05;
// A difference that holds this much over `offsetWindow` buffers is closed at once as well.
constexpr double offsetSeconds = 0.008;
constexpr size_t offsetWindow = 25;
// Smaller differences are worked off by one sample a buffer once they exceed this.
constexpr double slipSeconds = 0.002;
// Weight of one buffer's measurement in the smoothed difference (a time constant of a couple of
// seconds): an audio server delivers in bursts, so single capture times are a few milliseconds
// off either way, while a source's own rate drifts by well under a millisecond a second.
constexpr double driftWeight = 0.005;
// How much audio from before the start is kept until the start is known.
constexpr GstClockTime earlyKept = GST_SECOND / 2;
// How much audio places the stream's first sample.
constexpr GstClockTime anchorSpan = GST_SECOND / 5;

guint64 samplesAt(GstClockTime t, int rate) {
    return gst_util_uint64_scale_round(t, guint64(rate), GST_SECOND);
}

GstClockTime timeOf(guint64 samples, int rate) {
    return gst_util_uint64_scale_round(samples, GST_SECOND, guint64(rate));
}

} // namespace

StreamTiming::StreamTiming(RecordingTimeline& timeline, size_t stream, Kind kind)
    : timeline_(timeline)
    , stream_(stream)
    , kind_(kind) {
    gst_audio_info_init(&audioInfo_);
    // Audio from before the start is held until the start is known, so it never holds the
    // start back.
    if (kind == Kind::audio)
        timeline_.notWaitedFor(stream);
}

StreamTiming::~StreamTiming() {
    for (GstBuffer* b : early_)
        gst_buffer_unref(b);
}

void StreamTiming::attach(GstPad* pad) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &StreamTiming::onBuffer, this, nullptr);
}

GstPadProbeReturn StreamTiming::onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    auto* timing = static_cast<StreamTiming*>(self);
    if (timing->ended_)
        return GST_PAD_PROBE_DROP;
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return GST_PAD_PROBE_DROP;
    timing->timeline_.sawCapture(timing->stream_, pts);
    // Audio kept from before the start goes out before the end, even in a very short recording.
    if (timing->timeline_.isEndedAt(pts) && (timing->early_.empty() || !timing->timeline_.start()))
        return timing->endHere(pad);
    return timing->kind_ == Kind::video ? timing->video(pad, info) : timing->audio(pad, info);
}

GstPadProbeReturn StreamTiming::endHere(GstPad* pad) {
    ended_ = true;
    gst_pad_push_event(pad, gst_event_new_eos());
    return GST_PAD_PROBE_DROP;
}

GstPadProbeReturn StreamTiming::video(GstPad*, GstPadProbeInfo* info) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const auto at = timeline_.position(GST_BUFFER_PTS(buffer));
    if (!at)
        return GST_PAD_PROBE_DROP;
    buffer = gst_buffer_make_writable(buffer); // shares the frame's memory
    GST_BUFFER_PTS(buffer) = *at;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// Long for one pass over the buffer's recorded spans whose steps share each span's bounds: where
// it goes, a jump or lasting offset closed (silence or a drop), the drift slipped by a sample.
void StreamTiming::placeAudio(GstBuffer* in, std::vector<guint8>& out) {
    const int rate = GST_AUDIO_INFO_RATE(&audioInfo_);
    const gsize frameBytes = GST_AUDIO_INFO_BPF(&audioInfo_);
    GstMapInfo map;
    if (!gst_buffer_map(in, &map, GST_MAP_READ))
        return;
    const guint64 frames = map.size / frameBytes;
    const GstClockTime pts = GST_BUFFER_PTS(in);
    for (const auto& span : timeline_.recorded(pts, pts + timeOf(frames, rate))) {
        guint64 first = std::min(frames, samplesAt(span.captureFrom - pts, rate));
        const guint64 last = std::min(frames, samplesAt(span.captureTo - pts, rate));
        if (first >= last)
            continue;
        const guint64 target = samplesAt(span.at, rate);
        if (!audioStarted_) {
            audioStarted_ = true;
            samplesOut_ = target;
        }
        const guint64 produced = samplesOut_ + out.size() / frameBytes;
        const double difference = double(target) - double(produced);
        guint64 silence = 0;
        // Closes a difference at once: silence where the samples fell behind their capture
        // times, and where they ran ahead (after a stall the audio server delivers what it
        // held, faster than real time) the whole difference is dropped, over as many buffers
        // as it takes. Dropping only this buffer's part would leave the rest, up to a jump's
        // size, to the drift correction, a millisecond or two a second.
        const auto close = [&](double by) {
            if (by > 0)
                silence = guint64(by);
            else
                toDrop_ = guint64(-by);
            drift_ = 0;
            recent_.clear();
        };
        if (toDrop_ == 0) {
            recent_.push_back(difference);
            if (std::abs(difference) > jumpSeconds * rate) {
                close(difference);
            } else if (recent_.size() == offsetWindow) {
                // An offset that lasts (what a jump's capture times left, or a smaller stall)
                // goes at once too: single capture times scatter by a few milliseconds, the
                // median of a quarter of a second's does not.
                std::nth_element(recent_.begin(), recent_.begin() + offsetWindow / 2,
                                 recent_.end());
                const double offset = recent_[offsetWindow / 2];
                recent_.clear();
                if (std::abs(offset) > offsetSeconds * rate)
                    close(offset);
            }
        }
        if (toDrop_ > 0) {
            const guint64 dropped = std::min(toDrop_, last - first);
            first += dropped;
            toDrop_ -= dropped;
        } else if (silence == 0) {
            drift_ += driftWeight * (difference - drift_);
        }

        out.resize(out.size() + silence * frameBytes, 0);
        out.insert(out.end(), map.data + first * frameBytes, map.data + last * frameBytes);
        if (drift_ > slipSeconds * rate && last > first) {
            // Behind the clock: repeat the last sample.
            const std::vector<guint8> lastSample(out.end() - frameBytes, out.end());
            out.insert(out.end(), lastSample.begin(), lastSample.end());
            drift_ -= 1;
        } else if (drift_ < -slipSeconds * rate && last > first + 1) {
            out.resize(out.size() - frameBytes);
            drift_ += 1;
        }
    }
    gst_buffer_unmap(in, &map);
}

// The held buffers are one run of samples, but single capture times are off by a few
// milliseconds (mostly late: a busy thread reads late), so the run is placed by the median of
// what its buffers' capture times say about its first sample and restamped along it, up to a
// break in the run (which the placing then closes).
void StreamTiming::anchorEarly() {
    const int rate = GST_AUDIO_INFO_RATE(&audioInfo_);
    const gsize frameBytes = GST_AUDIO_INFO_BPF(&audioInfo_);
    std::vector<GstClockTimeDiff> starts;
    guint64 frames = 0;
    for (GstBuffer* b : early_) {
        starts.push_back(GstClockTimeDiff(GST_BUFFER_PTS(b)) -
                         GstClockTimeDiff(timeOf(frames, rate)));
        frames += gst_buffer_get_size(b) / frameBytes;
    }
    std::vector<GstClockTimeDiff> sorted = starts;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const GstClockTimeDiff first = sorted[sorted.size() / 2];
    const auto jump = GstClockTimeDiff(jumpSeconds * GST_SECOND);
    frames = 0;
    for (size_t i = 0; i < early_.size() && std::abs(starts[i] - first) <= jump; ++i) {
        GstClockTimeDiff pts = first + GstClockTimeDiff(timeOf(frames, rate));
        frames += gst_buffer_get_size(early_[i]) / frameBytes;
        if (pts < 0)
            continue;
        early_[i] = gst_buffer_make_writable(early_[i]);
        GST_BUFFER_PTS(early_[i]) = GstClockTime(pts);
    }
}

GstPadProbeReturn StreamTiming::audio(GstPad* pad, GstPadProbeInfo* info) {
    GstBuffer* in = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!hasAudioInfo_) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        hasAudioInfo_ = caps && gst_audio_info_from_caps(&audioInfo_, caps) &&
                        GST_AUDIO_INFO_LAYOUT(&audioInfo_) == GST_AUDIO_LAYOUT_INTERLEAVED;
        if (caps)
            gst_caps_unref(caps);
        if (!hasAudioInfo_)
            return GST_PAD_PROBE_DROP;
    }
    std::vector<guint8> out;
    if (audioStarted_) {
        placeAudio(in, out);
    } else {
        // Held until the start is known, so that the stream begins exactly there, and until
        // enough of it came to place it by more than one buffer's capture time.
        early_.push_back(gst_buffer_ref(in));
        if (!timeline_.start()) {
            while (early_.size() > 1 &&
                   GST_BUFFER_PTS(early_.front()) + earlyKept < GST_BUFFER_PTS(in)) {
                gst_buffer_unref(early_.front());
                early_.pop_front();
            }
            return GST_PAD_PROBE_DROP;
        }
        const GstClockTime pts = GST_BUFFER_PTS(in);
        if (pts < GST_BUFFER_PTS(early_.front()) + anchorSpan && !timeline_.isEndedAt(pts))
            return GST_PAD_PROBE_DROP;
        anchorEarly();
        for (GstBuffer* early : early_) {
            placeAudio(early, out);
            gst_buffer_unref(early);
        }
        early_.clear();
    }
    if (out.empty())
        return GST_PAD_PROBE_DROP;

    const int rate = GST_AUDIO_INFO_RATE(&audioInfo_);
    const guint64 outFrames = out.size() / GST_AUDIO_INFO_BPF(&audioInfo_);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, out.size(), nullptr);
    gst_buffer_fill(buffer, 0, out.data(), out.size());
    GST_BUFFER_PTS(buffer) = timeOf(samplesOut_, rate);
    GST_BUFFER_DURATION(buffer) = timeOf(samplesOut_ + outFrames, rate) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = samplesOut_;
    GST_BUFFER_OFFSET_END(buffer) = samplesOut_ + outFrames;
    samplesOut_ += outFrames;
    gst_buffer_unref(in);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}
