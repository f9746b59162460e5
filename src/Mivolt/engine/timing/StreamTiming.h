#pragma once

#include "engine/timing/RecordingTimeline.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <deque>
#include <vector>

// Cuts one stream of a recording to the recording's timeline: a probe on a pad of the stream's
// raw data (before its encoder) drops what lies outside the recorded spans and stamps the rest
// with its place on the timeline; the first buffer after the end ends the stream there.
//
// Video frames are kept or dropped whole. Audio is cut to the sample, and its sample count is
// kept in step with the capture clock: a microphone's own rate is never exactly its nominal one
// (a few hundred ppm off), and an MP4's audio track is timed by its sample count, so a sample is
// dropped or repeated now and then where the capture times run ahead of or behind the samples.
class StreamTiming {
public:
    enum class Kind { video, audio };

    StreamTiming(RecordingTimeline& timeline, size_t stream, Kind kind);
    ~StreamTiming();
    StreamTiming(const StreamTiming&) = delete;
    StreamTiming& operator=(const StreamTiming&) = delete;

    // `pad` carries raw frames (audio: interleaved samples). The probe lives as long as the pad;
    // this object must outlive the pad's streaming.
    void attach(GstPad* pad);

private:
    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    GstPadProbeReturn video(GstPad* pad, GstPadProbeInfo* info);
    GstPadProbeReturn audio(GstPad* pad, GstPadProbeInfo* info);
    // Puts the recorded samples of one input buffer on the timeline, appending to `out`.
    void placeAudio(GstBuffer* in, std::vector<guint8>& out);
    void anchorEarly();
    GstPadProbeReturn endHere(GstPad* pad);

    RecordingTimeline& timeline_;
    const size_t stream_;
    const Kind kind_;
    bool ended_ = false; // streaming thread only, like the fields below

    // Audio: the caps' layout, samples put on the timeline so far, and the smoothed difference
    // (in samples) between where the capture times say the stream is and where its samples are.
    GstAudioInfo audioInfo_;
    bool hasAudioInfo_ = false;
    bool audioStarted_ = false;
    guint64 samplesOut_ = 0;
    double drift_ = 0;
    // Samples still to be dropped to close a jump of the samples ahead of their capture times.
    guint64 toDrop_ = 0;
    // The differences of the last buffers (in samples), for the offset that lasts.
    std::vector<double> recent_;
    // Audio held before it is placed: from before the start was settled (the start may fall
    // inside it) and the first fifth of a second from then on.
    std::deque<GstBuffer*> early_;
};
