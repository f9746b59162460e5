#pragma once

#include "Mivolt/MVRecorderTypes.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What does the recording work behind MVRecorder. MVRecorder checks the order of calls and then
// forwards; an engine may assume it is called in order: prepare, start, (pause, resume)*, stop,
// possibly abandoned (destroyed) at any point.
//
// The GStreamer engine is the real one; tests substitute their own where the real one cannot be
// made to produce a case on demand.
class MVRecorderEngine {
public:
    using AbortHandler = std::function<void(MVAbortReason)>;

    virtual ~MVRecorderEngine() = default;

    virtual QCoro::Task<> prepare() = 0;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<MVRecorderResult> stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Seconds recorded so far, pauses left out; none before the start and after the end.
    virtual std::optional<double> currentTime() const { return std::nullopt; }
};

// Creates the engine for a recorder. `onAbort` is to be called at most once.
using MVRecorderEngineFactory = std::function<std::unique_ptr<MVRecorderEngine>(
    const Schema& schema, const QUrl& outputDirectory, const MVRecorderSettings& settings,
    MVRecorderEngine::AbortHandler onAbort)>;
