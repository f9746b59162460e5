#pragma once

#include "Mivolt/MVRecorderEngine.h"
#include "Mivolt/MVRecorderTypes.h"

#include <qcoro/qcorotask.h>

#include <memory>

// Records a schema of streams into a bundle directory.
//
//   auto recorder = std::make_shared<MVRecorder>(schema, dir, settings, onAbort);
//   co_await recorder->prepare();   // checks sources, creates the directory
//   co_await recorder->start();
//   ... recorder->pause(); recorder->resume(); ...
//   MVRecorder::Result r = co_await recorder->stop();
//
// Awaiting never blocks the calling thread; the coroutines resume on the thread that called them
// (the Qt main thread). Every failure is an MVError; calls out of order throw MVError with
// Code::invalidState. A recorder released while it records stops its capture and closes its
// files cleanly in the background.
class MVRecorder {
public:
    using Result = MVRecorderResult;
    using Settings = MVRecorderSettings;
    using PartialResultError = MVPartialResultError;
    using AbortReason = MVAbortReason;
    using AbortHandler = MVRecorderEngine::AbortHandler;

    enum class State { created, preparing, prepared, starting, recording, paused, stopping, ended };

    MVRecorder(Schema schema, QUrl outputDirectory, Settings settings, AbortHandler onAbort);
    ~MVRecorder();
    MVRecorder(const MVRecorder&) = delete;
    MVRecorder& operator=(const MVRecorder&) = delete;

    QCoro::Task<> prepare();
    QCoro::Task<> start();
    QCoro::Task<Result> stop();
    // Leave the time until resume() out of every file; timestamps stay continuous.
    void pause();
    void resume();

    State state() const;
    // Seconds on the recording's timeline now (the files' t; pauses left out); none before the
    // recording has started and once it has ended.
    std::optional<double> currentTime() const;
    const QUrl& outputDirectory() const;

    // Ends every recording of this process at once, on the main thread, for a process that is
    // about to die (its display connection broke): the files are closed and finalised and the
    // manifests record the end. Returns how many recordings were ended.
    static int finishAllNow();

    // The engine new recorders get; empty restores the GStreamer engine. For tests.
    static void setEngineFactory(MVRecorderEngineFactory factory);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};
