#pragma once

#include "Mivolt/MVRecorderEngine.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class GstRecorderEngine;
class CameraCapture;

// The failure a test device is told to produce (env MIVOLT_TEST_FAILURE), read when a recorder
// is made: `prepare`, `start`, `stop`, `after:N` (the test camera breaks after N seconds of
// recording) or `vanish:N` (the test device is unplugged after N seconds).
struct TestFailure {
    enum class Kind { prepare, start, stop, after, vanish };

    Kind kind = Kind::prepare;
    double seconds = 0;

    static std::optional<TestFailure> parse(const QString& text);
    static std::optional<TestFailure> fromEnvironment();
};

// Makes the test devices of a recording fail on demand, around the real engine, so that the
// app's failure paths can be reached without hardware. A failing device fails as a real one
// does: the test camera's capture breaks with a read error, a test device leaves the device
// list; the engine handles that as it would for any device.
class TestFailureEngine : public QObject, public MVRecorderEngine {
    Q_OBJECT

public:
    // The real engine, wrapped when a failure is asked for and the schema records a test device.
    static std::unique_ptr<MVRecorderEngine> wrapIfAsked(std::unique_ptr<GstRecorderEngine> engine,
                                                         const Schema& schema);
    ~TestFailureEngine() override;

    QCoro::Task<> prepare() override;
    QCoro::Task<> start() override;
    QCoro::Task<MVRecorderResult> stop() override;
    void pause() override;
    void resume() override;
    std::optional<double> currentTime() const override;

private:
    TestFailureEngine(std::unique_ptr<GstRecorderEngine> engine, TestFailure failure,
                      QString cameraID, QString microphoneID, QString webcamFile);
    QString deviceName() const;
    void breakLater();

    std::unique_ptr<GstRecorderEngine> engine_;
    const TestFailure failure_;
    const QString cameraID_;     // the test camera, if the recording has it
    const QString microphoneID_; // the test microphone, if the recording has it
    const QString webcamFile_;
    QTimer timer_;
    std::weak_ptr<CameraCapture> capture_;
};
