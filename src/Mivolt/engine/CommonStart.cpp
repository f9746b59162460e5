#include "engine/CommonStart.h"

#include <algorithm>

namespace {
constexpr GstClockTime longestWait = GST_SECOND;
}

void CommonStart::attach(GstPad* pad) {
    std::lock_guard lock(mutex_);
    streams_.push_back(std::make_unique<Stream>(Stream{this, GST_CLOCK_TIME_NONE}));
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CommonStart::onBuffer, streams_.back().get(),
                      nullptr);
}

GstClockTime CommonStart::startTime() {
    std::lock_guard lock(mutex_);
    return start_;
}

GstPadProbeReturn CommonStart::onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    return stream->owner->admit(*stream, pts) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

bool CommonStart::admit(Stream& stream, GstClockTime pts) {
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return true;
    std::lock_guard lock(mutex_);
    if (GST_CLOCK_TIME_IS_VALID(start_))
        return pts >= start_;
    if (!GST_CLOCK_TIME_IS_VALID(stream.first))
        stream.first = pts;

    GstClockTime earliest = GST_CLOCK_TIME_NONE;
    GstClockTime latest = 0;
    bool everyStream = true;
    for (const auto& s : streams_) {
        if (!GST_CLOCK_TIME_IS_VALID(s->first)) {
            everyStream = false;
            continue;
        }
        earliest = std::min(earliest, s->first);
        latest = std::max(latest, s->first);
    }
    if (everyStream || pts >= earliest + longestWait)
        start_ = latest;
    return GST_CLOCK_TIME_IS_VALID(start_) && pts >= start_;
}
