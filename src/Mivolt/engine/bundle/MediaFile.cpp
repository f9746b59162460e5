#include "engine/bundle/MediaFile.h"

#include "engine/bundle/BundleDirectory.h"
#include "engine/bundle/mp4/FragmentedMp4Writer.h"
#include "engine/bundle/mp4/Mp4TrackFormat.h"

#include <gst/app/gstappsink.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {
// The first samples wait for the formats of every track; a track whose stream never delivers
// is given up after this many samples of the others, and the file is written without it.
constexpr size_t pendingLimit = 256;

std::vector<uint8_t> codecData(const GstStructure* s) {
    const GValue* value = gst_structure_get_value(s, "codec_data");
    if (!value || !GST_VALUE_HOLDS_BUFFER(value))
        return {};
    GstBuffer* buffer = gst_value_get_buffer(value);
    std::vector<uint8_t> data(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, data.data(), data.size());
    return data;
}
} // namespace

struct MediaFile::Track {
    MediaFile* file = nullptr;
    size_t index = 0;
    Codec codec = Codec::h264;
    unsigned priming = 0;
    bool bt709 = false;
    std::optional<Mp4TrackFormat> format;
    bool ended = false;
};

struct MediaFile::Pending {
    size_t track;
    GstClockTime pts;
    GstClockTime dts;
    bool keyframe;
    std::vector<uint8_t> data;
};

MediaFile::MediaFile(const BundleDirectory& directory, QString name, Callbacks callbacks)
    : directory_(directory)
    , name_(std::move(name))
    , callbacks_(std::move(callbacks)) {}

MediaFile::~MediaFile() = default;

void MediaFile::addTrack(GstElement* appsink, Codec codec, unsigned priming, bool bt709) {
    auto track = std::make_unique<Track>();
    track->file = this;
    track->index = tracks_.size();
    track->codec = codec;
    track->priming = priming;
    track->bt709 = bt709;
    g_object_set(appsink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, "max-buffers", 0u,
                 nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer t) {
        return onSample(GST_ELEMENT(sink), t);
    };
    callbacks.eos = [](GstAppSink* sink, gpointer t) { onEos(GST_ELEMENT(sink), t); };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, track.get(), nullptr);
    tracks_.push_back(std::move(track));
}

GstFlowReturn MediaFile::onSample(GstElement* appsink, gpointer data) {
    auto* track = static_cast<Track*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (!sample)
        return GST_FLOW_EOS;
    track->file->take(*track, sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void MediaFile::onEos(GstElement*, gpointer data) {
    auto* track = static_cast<Track*>(data);
    track->file->ended(*track);
}

// The track's format, from the caps of its first sample.
Mp4TrackFormat MediaFile::formatOf(const Track& track, GstSample* sample) {
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    Mp4TrackFormat format;
    if (track.codec == Codec::h264) {
        format.codec = Mp4TrackFormat::Codec::h264;
        format.timescale = 90000;
        gst_structure_get_int(s, "width", &format.width);
        gst_structure_get_int(s, "height", &format.height);
        format.bt709 = track.bt709;
        format.avcC = codecData(s);
    } else {
        format.codec = Mp4TrackFormat::Codec::aac;
        gst_structure_get_int(s, "rate", &format.sampleRate);
        gst_structure_get_int(s, "channels", &format.channels);
        format.timescale = uint32_t(format.sampleRate);
        format.audioSpecificConfig = codecData(s);
        format.priming = track.priming;
    }
    return format;
}

void MediaFile::take(Track& track, GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer)
        return;
    std::lock_guard lock(mutex_);
    if (closed_ || failed_)
        return;
    if (!track.format) {
        track.format = formatOf(track, sample);
    }
    // Encoders may move their output's timestamps and segment together (x264enc keeps its
    // timestamps 1000 hours up, so no decoding time is ever negative): the running time is
    // what is the same in every stream.
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (!segment || !GST_BUFFER_PTS_IS_VALID(buffer))
        return;
    const GstClockTime pts =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return;
    GstClockTime dts = pts;
    if (GST_BUFFER_DTS_IS_VALID(buffer)) {
        guint64 running = 0;
        if (gst_segment_to_running_time_full(segment, GST_FORMAT_TIME, GST_BUFFER_DTS(buffer),
                                             &running) > 0)
            dts = std::min<GstClockTime>(running, pts);
    }
    const bool keyframe = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());

    if (!writer_) {
        if (abandoned_)
            return;
        pending_.push_back({track.index, pts, dts, keyframe, std::move(bytes)});
        const bool everyFormat = std::all_of(tracks_.begin(), tracks_.end(),
                                             [](const auto& t) { return t->format.has_value(); });
        if (everyFormat || pending_.size() >= pendingLimit)
            openLocked();
        return;
    }
    if (track.index != SIZE_MAX)
        writer_->addSample(track.index, int64_t(pts), int64_t(dts), keyframe, bytes);
}

void MediaFile::openLocked() {
    // Tracks without a format yet are left out; their samples are dropped.
    std::vector<Mp4TrackFormat> formats;
    std::vector<size_t> fileTrack(tracks_.size(), SIZE_MAX);
    for (const auto& t : tracks_)
        if (t->format) {
            fileTrack[t->index] = formats.size();
            formats.push_back(*t->format);
        }
    try {
        writer_ = std::make_unique<FragmentedMp4Writer>(directory_.fd(), name_.toStdString(),
                                                        std::move(formats));
    } catch (const std::exception& e) {
        failLocked(e.what());
        return;
    }
    writer_->setOnFailure([this](const std::string& error) {
        // Called inside addSample or finish, under mutex_.
        if (!failed_)
            failLocked(error);
    });
    // Tracks are renumbered in the file; keep the order of addTrack for those that exist.
    for (auto& t : tracks_)
        t->index = fileTrack[t->index];
    for (Pending& p : pending_)
        if (fileTrack[p.track] != SIZE_MAX)
            writer_->addSample(fileTrack[p.track], int64_t(p.pts), int64_t(p.dts), p.keyframe,
                               p.data);
    pending_.clear();
}

void MediaFile::ended(Track& track) {
    std::lock_guard lock(mutex_);
    track.ended = true;
    if (std::all_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t->ended; }))
        closeLocked();
}

void MediaFile::setEnd(GstClockTime end) {
    std::lock_guard lock(mutex_);
    end_ = end;
}

void MediaFile::close() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

void MediaFile::abandonIfUnopened() {
    std::lock_guard lock(mutex_);
    if (!writer_) {
        abandoned_ = true;
        pending_.clear();
    }
}

void MediaFile::closeLocked() {
    if (closed_)
        return;
    if (!writer_ && !pending_.empty() && !failed_ && !abandoned_)
        openLocked();
    if (writer_ && !failed_) {
        std::optional<int64_t> end;
        if (end_)
            end = int64_t(*end_);
        if (!writer_->finish(end) && !failed_)
            failLocked(writer_->error());
    }
    closed_ = true;
    if (callbacks_.closed)
        callbacks_.closed();
}

void MediaFile::failLocked(const std::string& error) {
    failed_ = true;
    error_ = error;
    if (callbacks_.failed)
        callbacks_.failed(error);
}

bool MediaFile::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool MediaFile::isComplete() const {
    std::lock_guard lock(mutex_);
    return closed_ && !failed_ && writer_;
}

std::string MediaFile::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}
