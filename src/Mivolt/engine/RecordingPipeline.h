#pragma once

#include "Mivolt/MVError.h"
#include "engine/GstHandle.h"

#include <QObject>
#include <QRect>
#include <QSet>
#include <QTimer>

#include <initializer_list>
#include <memory>
#include <optional>

class BusWatch;
class CameraCapture;
class CameraFeed;
class CommonStart;

// The one live GStreamer pipeline of a recording. Every stream runs on the pipeline's clock and
// base time, so a moment has the same timestamp in every file; pausing the pipeline leaves the
// paused span out of every file, since a live pipeline's running time does not advance while it
// is paused.
//
//   ximagesrc display-source ! capsfilter display-rate (30 fps) ! queue display-queue
//     ! videoconvert display-rgb (BGRx) ! mivoltrgbtonv12 display-convert
//     ! capsfilter display-format (NV12, BT.709)
//     ! x264enc display-encoder ! h264parse display-parse ! mp4mux display-mux
//     ! filesink display-sink                                             -> display.mp4
//
//   appsrc camera-source (frames of the shared CameraCapture) ! queue camera-queue
//     ! videoconvert camera-convert ! capsfilter camera-format (I420)
//     ! x264enc camera-encoder ! h264parse camera-parse ! webcam-mux.
//   <microphone> microphone-source ! queue microphone-queue ! audioconvert microphone-convert
//     ! audioresample microphone-resample ! capsfilter microphone-format (48 kHz stereo)
//     ! <AAC encoder> microphone-encoder ! aacparse microphone-parse ! webcam-mux.
//   mp4mux webcam-mux ! filesink webcam-sink                              -> webcam.mp4
//
// Every stream drops what it captured before the moment all streams have delivered
// (CommonStart), so both files start together.
//
// Both muxers write fragmented MP4 (a fragment and a key frame each 500 ms) while
// recording, so a killed process leaves playable files; EOS turns them into normal MP4s.
class RecordingPipeline : public QObject {
    Q_OBJECT

public:
    struct Display {
        QString path;
        QRect region; // device pixels of the X screen
        bool showsCursor = true;
        QString name;
    };
    struct Webcam {
        QString path;
        std::shared_ptr<CameraCapture> camera;
        QString cameraName;
        ElementHandle microphone; // an unparented source element
        QString microphoneName;
    };
    struct Config {
        std::optional<Display> display;
        std::optional<Webcam> webcam;
        bool allowFrameReordering = true;
    };

    // Throws MVError (pipelineFailed) when an element is missing or cannot be linked.
    explicit RecordingPipeline(Config config);
    ~RecordingPipeline() override;

    void play();
    void pause();
    void resume();
    // Ends every stream (or only the display's, with `skipWebcam`) and closes the files; emits
    // finished() once every sink has its end of stream, or after `timeoutMs` with what was
    // written so far. The pipeline is stopped when finished() is emitted.
    void finish(int timeoutMs, bool skipWebcam = false);
    // Like finish(), for a recording nobody waits for any more: the object keeps itself alive
    // until the files are closed, then goes away.
    static void finishDetached(std::shared_ptr<RecordingPipeline> pipeline);
    // How many recordings are still being closed in the background (for tests).
    static int detachedCount();
    // Reports a camera failure as the camera source's own error.
    void postCameraError(const QString& message);

    // Seconds on the files' timeline (0 = their first frame); none unless the pipeline is
    // playing.
    std::optional<double> runningTime() const;
    bool isPlaying() const { return playing_; }
    bool isFinished() const { return finished_; }
    bool sinkFinished(const QString& name) const { return finishedSinks_.contains(name); }
    // The first error the pipeline reported, if any.
    const std::optional<MVError>& error() const { return error_; }

signals:
    void playing();
    void failed(const MVError& error);
    void finished();

private:
    ElementHandle add(const char* factory, const char* name);
    // Links each element to the next; throws on the first link that fails.
    void link(std::initializer_list<GstElement*> chain);
    void buildDisplay(const Display& display, bool allowFrameReordering);
    void buildWebcam(const Webcam& webcam, bool allowFrameReordering);
    void watchSink(GstElement* sink);
    void alignStart(GstElement* queue);
    void handleMessage(GstMessage* message);
    MVError errorFor(GstMessage* message) const;
    void checkFinished();
    void shutDown();

    Config config_;
    std::unique_ptr<CommonStart> commonStart_; // outlives the pipeline's streaming threads
    ElementHandle pipeline_;
    ElementHandle cameraSource_;
    std::shared_ptr<CameraFeed> cameraFeed_;
    int cameraToken_ = -1;
    std::unique_ptr<BusWatch> busWatch_;
    QSet<QString> sinks_;
    QSet<QString> finishedSinks_;
    QSet<QString> awaitedSinks_;
    QTimer finishTimer_;
    std::optional<MVError> error_;
    std::shared_ptr<RecordingPipeline> keepAlive_;
    bool playing_ = false;
    bool finishing_ = false;
    bool paused_ = false;
    bool finished_ = false;
};
