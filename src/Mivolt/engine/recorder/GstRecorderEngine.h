#pragma once

#include "Mivolt/MVRecorderEngine.h"
#include "engine/recorder/RecordingPipeline.h"

#include <QObject>

#include <memory>
#include <optional>

class BundleManifest;
struct Recording;

// The real recorder: resolves the schema's sources, creates the bundle directory and records
// through one RecordingPipeline. Main thread only.
class GstRecorderEngine : public QObject, public MVRecorderEngine {
    Q_OBJECT

public:
    GstRecorderEngine(Schema schema, QUrl outputDirectory, MVRecorderSettings settings,
                      AbortHandler onAbort);
    ~GstRecorderEngine() override;

    QCoro::Task<> prepare() override;
    QCoro::Task<> start() override;
    QCoro::Task<MVRecorderResult> stop() override;
    void pause() override;
    void resume() override;
    std::optional<double> currentTime() const override;

    // Leaves `file` as it is written when the recording stops, unfinalised (a finaliser that
    // fails, for tests): stop() then reports a partial result.
    void leaveUnfinalised(const QString& file);

    // Ends every recording of the process at once, on the calling thread.
    static int finishAllNow();

signals:
    void startSettled();

private:
    struct ChosenInputs;
    void checkSchema() const;
    // The schema's display, camera and microphone; throws MVError when one is not there.
    void chooseInputs();
    // Acquires the camera and makes the microphone's source.
    RecordingPipeline::Config pipelineConfig();
    void describeSources(BundleManifest& manifest) const;
    void watchSources();
    void startInputLog();
    void abortWith(MVAbortReason reason);
    MVRecorderResult result() const;

    Schema schema_;
    QUrl outputDirectory_;
    MVRecorderSettings settings_;
    AbortHandler onAbort_;
    std::unique_ptr<ChosenInputs> inputs_;
    std::shared_ptr<Recording> recording_;
    std::vector<QMetaObject::Connection> sourceWatches_;
};
