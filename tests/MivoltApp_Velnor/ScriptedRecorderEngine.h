#pragma once

#include "Mivolt/MVRecorderEngine.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

// What the scripted engines of a test do and what they were asked. Shared between the test and
// every engine the factory creates.
class EngineScript : public QObject {
    Q_OBJECT

public:
    struct Created {
        Schema schema;
        QUrl outputDirectory;
        MVRecorderSettings settings;
    };

    // Installs a factory that creates scripted engines; the destructor restores the real one.
    EngineScript();
    ~EngineScript() override;

    // Failures to produce.
    std::optional<MVError> prepareError;
    std::optional<MVError> startError;
    std::optional<MVError> stopError;
    std::optional<MVPartialResultError> stopPartialError;
    // prepare() waits for openPrepare() while set.
    bool holdPrepare = false;
    void openPrepare() { emit prepareOpened(); }

    // What happened.
    std::vector<Created> created;
    int prepares = 0, starts = 0, stops = 0, pauses = 0, resumes = 0, destroyed = 0;
    // The abort handler of the engine created last.
    MVRecorderEngine::AbortHandler onAbort;

signals:
    void prepareOpened();
};

class ScriptedRecorderEngine : public MVRecorderEngine {
public:
    ScriptedRecorderEngine(EngineScript& script, QUrl outputDirectory);
    ~ScriptedRecorderEngine() override;

    QCoro::Task<> prepare() override;
    QCoro::Task<> start() override;
    QCoro::Task<MVRecorderResult> stop() override;
    void pause() override;
    void resume() override;

private:
    EngineScript& script_;
    QUrl outputDirectory_;
};
