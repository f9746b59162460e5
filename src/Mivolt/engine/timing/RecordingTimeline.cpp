#include "engine/timing/RecordingTimeline.h"

#include <algorithm>

namespace {
// How long the first stream waits for the others before the start is settled without them.
constexpr GstClockTime longestWait = GST_SECOND;
} // namespace

RecordingTimeline::RecordingTimeline(size_t streams, std::function<void()> onStarted)
    : firsts_(streams, GST_CLOCK_TIME_NONE)
    , waitedFor_(streams, true)
    , onStarted_(std::move(onStarted)) {}

void RecordingTimeline::notWaitedFor(size_t stream) {
    std::lock_guard lock(mutex_);
    if (stream < waitedFor_.size())
        waitedFor_[stream] = false;
}

void RecordingTimeline::sawCapture(size_t stream, Time capture) {
    if (!GST_CLOCK_TIME_IS_VALID(capture))
        return;
    std::unique_lock lock(mutex_);
    if (GST_CLOCK_TIME_IS_VALID(start_) || stream >= firsts_.size())
        return;
    if (!GST_CLOCK_TIME_IS_VALID(firsts_[stream]))
        firsts_[stream] = capture;
    // With no stream waited for (a microphone alone), each one is.
    const bool anyWaited =
        std::find(waitedFor_.begin(), waitedFor_.end(), true) != waitedFor_.end();
    const auto waited = [&](size_t i) { return waitedFor_[i] || !anyWaited; };
    if (!waited(stream))
        return;
    earliest_ = std::min(earliest_, capture);

    // Every stream waited for has delivered, or the first one has waited long enough: the start
    // is the latest first capture among those that came in time. A stream that waited to the
    // end kept nothing from the wait (its frames had no place yet), so then the start is now:
    // its file begins with a picture, not with a second of nothing.
    bool everyStream = true;
    for (size_t i = 0; i < firsts_.size(); ++i)
        everyStream = everyStream && (!waited(i) || GST_CLOCK_TIME_IS_VALID(firsts_[i]));
    const bool waitedLongEnough = capture >= earliest_ + longestWait;
    if (!everyStream && !waitedLongEnough)
        return;
    Time start = earliest_;
    for (size_t i = 0; i < firsts_.size(); ++i)
        if (waited(i) && GST_CLOCK_TIME_IS_VALID(firsts_[i]) &&
            firsts_[i] < earliest_ + longestWait)
            start = std::max(start, firsts_[i]);
    if (waitedLongEnough)
        start = std::max(start, capture);
    start_ = start;
    auto onStarted = std::move(onStarted_);
    lock.unlock();
    if (onStarted)
        onStarted();
}

std::optional<RecordingTimeline::Time> RecordingTimeline::start() const {
    std::lock_guard lock(mutex_);
    if (!GST_CLOCK_TIME_IS_VALID(start_))
        return std::nullopt;
    return start_;
}

void RecordingTimeline::pause(Time at) {
    std::lock_guard lock(mutex_);
    if (!pauses_.empty() && !GST_CLOCK_TIME_IS_VALID(pauses_.back().to))
        return;
    // A pause before the start moves the start itself.
    if (!pauses_.empty())
        at = std::max(at, pauses_.back().to);
    pauses_.push_back({at});
}

void RecordingTimeline::resume(Time at) {
    std::lock_guard lock(mutex_);
    if (pauses_.empty() || GST_CLOCK_TIME_IS_VALID(pauses_.back().to))
        return;
    pauses_.back().to = std::max(at, pauses_.back().from);
}

void RecordingTimeline::end(Time at) {
    std::lock_guard lock(mutex_);
    if (!GST_CLOCK_TIME_IS_VALID(end_))
        end_ = at;
}

bool RecordingTimeline::isEndedAt(Time capture) const {
    std::lock_guard lock(mutex_);
    return GST_CLOCK_TIME_IS_VALID(end_) && capture >= end_;
}

std::vector<RecordingTimeline::Span> RecordingTimeline::recorded(Time from, Time to) const {
    std::lock_guard lock(mutex_);
    return recordedLocked(from, to);
}

std::vector<RecordingTimeline::Span> RecordingTimeline::recordedLocked(Time from, Time to) const {
    std::vector<Span> spans;
    if (!GST_CLOCK_TIME_IS_VALID(start_) || !GST_CLOCK_TIME_IS_VALID(from))
        return spans;
    to = std::max(to, from);
    // The recorded spans run from the start (or a resume) to the next pause (or the end).
    Time spanFrom = start_;
    Time paused = 0; // timeline time taken out before spanFrom
    auto keep = [&](Time spanTo) {
        const Time a = std::max(from, spanFrom);
        const Time b = std::min(to, spanTo);
        // An instant (from == to) is recorded when it lies in the span.
        if (a < b || (from == to && from >= spanFrom && from < spanTo))
            spans.push_back({a, b, a - start_ - paused});
    };
    for (const Pause& p : pauses_) {
        if (p.from > spanFrom)
            keep(std::min(p.from, end_));
        if (!GST_CLOCK_TIME_IS_VALID(p.to))
            return spans;
        if (p.to > spanFrom) {
            paused += p.to - std::max(p.from, spanFrom);
            spanFrom = p.to;
        }
    }
    keep(end_);
    return spans;
}

std::optional<RecordingTimeline::Time> RecordingTimeline::position(Time capture) const {
    std::lock_guard lock(mutex_);
    const auto spans = recordedLocked(capture, capture);
    if (spans.empty())
        return std::nullopt;
    return spans.front().at;
}

RecordingTimeline::Time RecordingTimeline::length(Time capture) const {
    std::lock_guard lock(mutex_);
    if (!GST_CLOCK_TIME_IS_VALID(start_))
        return 0;
    const Time until = GST_CLOCK_TIME_IS_VALID(end_) ? std::min(end_, capture) : capture;
    Time total = 0;
    for (const Span& s : recordedLocked(start_, until))
        total += s.captureTo - s.captureFrom;
    return total;
}
