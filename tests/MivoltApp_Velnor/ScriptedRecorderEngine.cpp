#include "ScriptedRecorderEngine.h"

#include "Mivolt/MVRecorder.h"

#include <qcoro/qcorosignal.h>

EngineScript::EngineScript() {
    MVRecorder::setEngineFactory([this](const Schema& schema, const QUrl& outputDirectory,
                                        const MVRecorderSettings& settings,
                                        MVRecorderEngine::AbortHandler abort) {
        created.push_back({schema, outputDirectory, settings});
        onAbort = std::move(abort);
        return std::make_unique<ScriptedRecorderEngine>(*this, outputDirectory);
    });
}

EngineScript::~EngineScript() {
    MVRecorder::setEngineFactory({});
}

ScriptedRecorderEngine::ScriptedRecorderEngine(EngineScript& script, QUrl outputDirectory)
    : script_(script)
    , outputDirectory_(std::move(outputDirectory)) {}

ScriptedRecorderEngine::~ScriptedRecorderEngine() {
    ++script_.destroyed;
}

QCoro::Task<> ScriptedRecorderEngine::prepare() {
    ++script_.prepares;
    if (script_.holdPrepare)
        co_await qCoro(&script_, &EngineScript::prepareOpened);
    if (script_.prepareError)
        throw *script_.prepareError;
}

QCoro::Task<> ScriptedRecorderEngine::start() {
    ++script_.starts;
    if (script_.startError)
        throw *script_.startError;
    co_return;
}

QCoro::Task<MVRecorderResult> ScriptedRecorderEngine::stop() {
    ++script_.stops;
    if (script_.stopPartialError)
        throw *script_.stopPartialError;
    if (script_.stopError)
        throw *script_.stopError;
    co_return MVRecorderResult{outputDirectory_};
}

void ScriptedRecorderEngine::pause() {
    ++script_.pauses;
}

void ScriptedRecorderEngine::resume() {
    ++script_.resumes;
}
