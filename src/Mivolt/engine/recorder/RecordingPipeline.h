#pragma once

#include "Mivolt/MVError.h"
#include "engine/gst/GstHandle.h"

#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class BundleDirectory;
class BusWatch;
class CameraCapture;
class DisplayCapture;
class MediaFile;
class RecordingBranches;
class RecordingTimeline;

// The one live GStreamer pipeline of a recording. Every source stamps its buffers with their
// capture time on the system clock, which every pipeline of the SDK shares; one timeline
// (RecordingTimeline) cuts all streams at the same instants: the common start, each pause and
// resume, and the end. The pipeline never pauses: a pause is a span of capture time that every
// stream leaves out, so timestamps run on without a step.
//
// One bin a stream, made by RecordingBranches: display (-> display.mp4), camera (-> webcam.mp4,
// track 1) and microphone (-> webcam.mp4, track 2). Each file's MediaFile writes fragments that a
// killed process leaves playable. This class takes the pipeline through its phases: built to
// READY, playing, recording, finishing and finished.
class RecordingPipeline : public QObject {
    Q_OBJECT

public:
    struct Display {
        QString file;
        // Gives the display-source element and the region; kept open by the caller while the
        // pipeline lives.
        std::shared_ptr<const DisplayCapture> capture;
        bool excludesCurrentProcess = false; // leave this process's windows out
    };
    struct Webcam {
        QString file;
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

    // Builds the pipeline and takes it to READY on a worker thread; resumes on the main thread.
    // Throws MVError (pipelineFailed) when an element is missing or cannot be linked, or a
    // source cannot be opened. The files are created in `directory` once the streams deliver.
    static QCoro::Task<std::shared_ptr<RecordingPipeline>> open(Config config,
                                                                const BundleDirectory& directory);
    ~RecordingPipeline() override;

    // Starts capturing; started() follows once every stream has delivered (the files' t = 0).
    void play();
    void pause();
    void resume();
    // Ends every stream at this instant and closes the files; finished() follows once every
    // stream has ended, or after `timeoutMs` with what was written so far. The pipeline is
    // stopped when finished() is emitted.
    void finish(int timeoutMs);
    // Ends at once, on the calling thread: the files are closed with what they have, without
    // waiting for any streaming thread.
    void finishNow();
    // A file not created yet is never created: for a recording that is let go while its folder
    // may be removed.
    void abandonUnopenedFiles();
    // The camera delivers no more frames (it failed or was unplugged): its stream ends at once
    // when the recording ends, instead of waiting for a frame from after the end.
    void cameraEnded();

    // Seconds on the files' timeline while recording; none before the start, while paused and
    // after the end.
    std::optional<double> position() const;
    // Seconds recorded so far (frozen while paused); none before the start and after the end.
    std::optional<double> recordedLength() const;
    // Whether started() was emitted (also once the recording ends).
    bool isStarted() const;
    // Whether the end has begun: finish() or finishNow() was called (also once finished).
    bool isEnding() const { return phase_ >= Phase::finishing; }
    bool isFinished() const { return phase_ == Phase::finished; }
    // The media files of the recording and whether each was written completely.
    QStringList files() const;
    QStringList incompleteFiles() const;
    // Writes a graph of the pipeline to GST_DEBUG_DUMP_DOT_DIR, when that is set.
    void dumpGraph(const char* reason) const;
    // Frames the display capture could not keep: too late for their frame time, or dropped
    // because the encoder was busy with the one before. Any thread.
    quint64 droppedFrames() const;
    // Whether this process's windows are left out of the display, when that was asked for (an X
    // server without Composite cannot).
    bool excludesWindows() const { return excludesWindows_; }
    // Each video file's encoder set-up (EncoderProfile::toJson), by file name.
    const QJsonObject& encoders() const;
    // The first error the pipeline reported, if any.
    const std::optional<MVError>& error() const { return error_; }

signals:
    void started();
    void failed(const MVError& error);
    void finished();

private:
    RecordingPipeline(Config config, const BundleDirectory& directory);
    // The elements, linked, and the way to READY: blocking work, off the main thread.
    void build();
    MediaFile& addFile(const QString& name);
    void handleMessage(GstMessage* message);
    MVError errorFor(GstMessage* message) const;
    void fail(const MVError& error);
    void fileClosed();
    void shutDown(bool stopPipeline = true);
    GstClockTime runningNow() const;

    Config config_;
    const BundleDirectory& directory_;
    std::unique_ptr<RecordingTimeline> timeline_;
    std::unique_ptr<RecordingBranches> branches_; // uses timeline_
    std::vector<std::unique_ptr<MediaFile>> files_;
    ElementHandle pipeline_;
    int cameraToken_ = -1;
    std::unique_ptr<BusWatch> busWatch_;
    QTimer finishTimer_;
    std::optional<MVError> error_;
    GstClockTime baseTime_ = GST_CLOCK_TIME_NONE;
    bool excludesWindows_ = false;
    // Where the pipeline is, in this order; main thread.
    enum class Phase {
        ready,     // built, at READY: nothing flows yet
        playing,   // play(): the streams run, not every one has delivered yet
        recording, // every stream delivered: started() (the files' t = 0)
        finishing, // finish() or finishNow(): the streams end, the files close
        finished,  // the files are closed: finished()
    };
    Phase phase_ = Phase::ready;
    Phase endedIn_ = Phase::ready; // the phase that finishing ended
    void beginFinishing();
    // play() was called (also once finishing).
    bool hasPlayed() const;
};
