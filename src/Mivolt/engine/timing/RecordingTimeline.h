#pragma once

#include <gst/gst.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// The one timeline every stream of a recording is cut to. Times in are capture times on the
// pipeline's running time (every source stamps its buffers with the moment they were captured, on
// the shared system clock); times out are on the files' timeline, where 0 is the common start and
// the paused spans are taken out. A pause, a resume and the end are single instants read once for
// all streams, so the streams are cut at the same moments and stay in step.
//
// The common start is the latest first capture of the streams, so that every file holds every
// stream from 0 on. A stream that has delivered nothing a second after the first one did is not
// waited for: it starts later on the same timeline (its file says so with an edit list), and the
// start is then the end of that second. A stream that keeps what it captured before the start
// is known (audio: its samples are held, and land at their capture times whenever they come)
// is never waited for: a microphone that is slow to deliver starts late alone, if its first
// sample was captured after the start, and holds back no picture.
//
// Any thread: the streams' probes call in from their streaming threads.
class RecordingTimeline {
public:
    using Time = GstClockTime;
    struct Span {
        Time captureFrom; // the recorded part of the input, in capture time
        Time captureTo;
        Time at; // where captureFrom lies on the timeline
    };

    // `onStarted` is called once, on the streaming thread that settled the common start.
    RecordingTimeline(size_t streams, std::function<void()> onStarted);

    // `stream` does not hold back the start (see above). Before its first capture.
    void notWaitedFor(size_t stream);
    // A stream reports each capture instant it sees until the start is settled.
    void sawCapture(size_t stream, Time capture);
    std::optional<Time> start() const;

    void pause(Time at);
    void resume(Time at);
    void end(Time at);
    bool isEndedAt(Time capture) const;

    // The recorded parts of the capture interval [from, to), mapped onto the timeline (at most one
    // part per recorded span; none before the start, in a pause or after the end).
    std::vector<Span> recorded(Time from, Time to) const;
    // Where an instant lies on the timeline, when it is recorded.
    std::optional<Time> position(Time capture) const;
    // The timeline's length at the end (or now, `capture`, while recording).
    Time length(Time capture) const;

private:
    struct Pause {
        Time from;
        Time to = GST_CLOCK_TIME_NONE; // open while paused
    };
    std::vector<Span> recordedLocked(Time from, Time to) const;

    mutable std::mutex mutex_;
    std::vector<Time> firsts_;
    std::vector<bool> waitedFor_;
    Time earliest_ = GST_CLOCK_TIME_NONE;
    Time start_ = GST_CLOCK_TIME_NONE;
    Time end_ = GST_CLOCK_TIME_NONE;
    std::vector<Pause> pauses_;
    std::function<void()> onStarted_;
};
