#pragma once

#include "engine/bundle/BundleFinalizer.h"
#include "engine/bundle/BundleManifest.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <set>

class BundleDirectory;
class DisplayCapture;
class InputEventLog;
class RecordingPipeline;

// GstRecorderEngine's recording: its bundle, pipeline, manifest and display, from a prepared
// start to closed and finalised files; it outlives a released engine until its files are closed.
// Main thread only.
struct Recording {
    std::shared_ptr<BundleDirectory> directory;
    std::shared_ptr<RecordingPipeline> pipeline;
    BundleManifest manifest;
    std::unique_ptr<InputEventLog> inputLog;
    QStringList ownFiles;         // the files this recording may create in the bundle
    QStringList unfinalised;      // files left as they are written (leaveUnfinalised)
    bool excludesWindows = false; // this process's windows are to be left out of the display
    std::shared_ptr<DisplayCapture> display; // kept open while recording
    QString inputLimitation; // how far pointer and key events could be recorded, when not all
    QString endNote;         // the manifest's note of an end under way

    struct Outcome {
        QStringList incomplete;
        QString detail;
    };

    // How long the streams of a recording that is let go or aborted may take to end.
    static constexpr int abortTimeoutMs = 3000;

    // The live recordings of the process, for finishAllNow().
    static std::set<Recording*>& live();
    // Those whose end has begun and whose streams are still being finished (an abort: the
    // shared screen went away). Should the process have to end meanwhile (the compositor took
    // XWayland with it), finishAllNow() finishes them at once too.
    static std::set<Recording*>& ending();
    // How many released recordings are still being closed (endInBackground); tests reach it
    // through TestRecordings.
    static int endingInBackground();

    Recording();
    ~Recording();

    // Whether its end has begun (end(), endNow() or discard(): its pipeline is finishing).
    bool hasEnded() const;
    // What the recording could not do as asked.
    QStringList warnings() const;
    // Ends the streams, closes and finalises the files and records the end in the manifest.
    static QCoro::Task<Outcome> end(std::shared_ptr<Recording> self, int timeoutMs, QString note);
    // The same at once, on this thread, for a process about to end.
    void endNow(const QString& note);
    // A recording nobody waits for any more (its recorder was released) ends in the background.
    static void endInBackground(std::shared_ptr<Recording> self);
    // Removes what a recording that never started left in its bundle.
    void discard();

private:
    static int& background();
    void beginEnd();
    void recordEnd(const Outcome& outcome, const QString& note);
    Outcome finalizeFiles(const BundleFinalizer::Outcome& finalized) const;
    QStringList filesToFinalize() const;
};
