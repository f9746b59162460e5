#pragma once

#include "Mivolt/MVError.h"
#include "engine/gst/GstHandle.h"
#include "engine/timing/StreamTiming.h"

#include <QJsonObject>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <vector>

class CameraFeed;
class DisplayCapture;
class MediaFile;
class RecordingTimeline;

// The branches of the recording pipeline, one bin each with its diagram above its builder:
// display (the display source, its conversion and H.264 encoder -> display.mp4), camera (the
// shared CameraCapture's frames, H.264 -> webcam.mp4, track 1) and microphone (AAC ->
// webcam.mp4, track 2). Each branch ends in its own appsink, which feeds its file's MediaFile,
// so no pad leaves a bin.
//
// [timing] in a diagram is the stream's StreamTiming probe on the recording's timeline; the
// probes are numbered in the order the branches are made. What the pipeline works with once
// built (the sources, the camera's feed, the frames the display's queue dropped, each encoder's
// set-up) is kept here while it lives.
class RecordingBranches {
public:
    RecordingBranches(RecordingTimeline& timeline, bool allowFrameReordering);
    ~RecordingBranches();
    RecordingBranches(const RecordingBranches&) = delete;
    RecordingBranches& operator=(const RecordingBranches&) = delete;

    // Each throws MVError (pipelineFailed) when an element is missing or cannot be linked.
    ElementHandle display(const DisplayCapture& capture, bool excludesCurrentProcess,
                          MediaFile& file);
    ElementHandle camera(MediaFile& file);
    // `source` is the microphone's unparented source element.
    ElementHandle microphone(GstElement* source, MediaFile& file);

    // The error of a recording whose pipeline could not be set up.
    static MVError setupError(QString detail);

    const ElementHandle& displaySource() const { return displaySource_; }
    const ElementHandle& cameraSource() const { return cameraSource_; }
    const std::shared_ptr<CameraFeed>& cameraFeed() const { return cameraFeed_; }
    // Frames the display's queue dropped because the encoder was busy with the one before. Any
    // thread.
    quint64 queueDrops() const { return queueDrops_; }
    // Each video file's encoder set-up (EncoderProfile::toJson), by file name.
    const QJsonObject& encoders() const { return encoders_; }

private:
    static ElementHandle add(GstElement* bin, const char* factory, const char* name);
    static ElementHandle newBranch(const char* name);
    // Links each element to the next; throws on the first link that fails.
    static void link(std::initializer_list<GstElement*> chain);
    void time(GstElement* element, StreamTiming::Kind kind);

    RecordingTimeline& timeline_;
    const bool allowFrameReordering_;
    std::vector<std::unique_ptr<StreamTiming>> timings_;
    ElementHandle displaySource_;
    ElementHandle cameraSource_;
    std::shared_ptr<CameraFeed> cameraFeed_;
    std::atomic<quint64> queueDrops_{0};
    QJsonObject encoders_;
};
