#include "engine/testing/TestFailureEngine.h"

#include "engine/devices/CameraCapture.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/recorder/GstRecorderEngine.h"
#include "engine/testing/TestEnvironment.h"

#include <QtGlobal>

#include <chrono>

std::optional<TestFailure> TestFailure::parse(const QString& text) {
    const QString t = text.trimmed();
    if (t == u"prepare")
        return TestFailure{Kind::prepare, 0};
    if (t == u"start")
        return TestFailure{Kind::start, 0};
    if (t == u"stop")
        return TestFailure{Kind::stop, 0};
    for (auto [prefix, kind] : {std::pair{u"after:", Kind::after}, {u"vanish:", Kind::vanish}}) {
        if (!t.startsWith(prefix))
            continue;
        bool ok = false;
        const double seconds = t.mid(QStringView(prefix).size()).toDouble(&ok);
        if (ok && seconds >= 0)
            return TestFailure{kind, seconds};
    }
    return std::nullopt;
}

std::optional<TestFailure> TestFailure::fromEnvironment() {
    return parse(TestEnvironment::failure());
}

std::unique_ptr<MVRecorderEngine>
TestFailureEngine::wrapIfAsked(std::unique_ptr<GstRecorderEngine> engine, const Schema& schema) {
    const std::optional<TestFailure> failure = TestFailure::fromEnvironment();
    if (!failure)
        return engine;
    const DeviceRegistry& registry = DeviceRegistry::shared();
    for (const SchemaItem& item : schema) {
        const auto* w = std::get_if<SchemaItem::Webcam>(&item.value);
        if (!w)
            continue;
        const QString camera = registry.isTestDevice(w->cameraID) ? w->cameraID : QString();
        const QString microphone =
            registry.isTestDevice(w->microphoneID) ? w->microphoneID : QString();
        if (camera.isEmpty() && microphone.isEmpty())
            break;
        return std::unique_ptr<MVRecorderEngine>(
            new TestFailureEngine(std::move(engine), *failure, camera, microphone, w->filename));
    }
    return engine;
}

TestFailureEngine::TestFailureEngine(std::unique_ptr<GstRecorderEngine> engine, TestFailure failure,
                                     QString cameraID, QString microphoneID, QString webcamFile)
    : engine_(std::move(engine))
    , failure_(failure)
    , cameraID_(std::move(cameraID))
    , microphoneID_(std::move(microphoneID))
    , webcamFile_(std::move(webcamFile)) {
    timer_.setSingleShot(true);
    // "after:N" means N seconds: a coarse timer may fire 5% early.
    timer_.setTimerType(Qt::PreciseTimer);
}

TestFailureEngine::~TestFailureEngine() = default;

QString TestFailureEngine::deviceName() const {
    const DeviceRegistry& registry = DeviceRegistry::shared();
    if (!cameraID_.isEmpty())
        if (auto camera = registry.camera(cameraID_))
            return camera->localizedName();
    if (auto microphone = registry.microphone(microphoneID_))
        return microphone->localizedName();
    return cameraID_.isEmpty() ? microphoneID_ : cameraID_;
}

QCoro::Task<> TestFailureEngine::prepare() {
    if (failure_.kind == TestFailure::Kind::prepare)
        throw MVError(
            MVError::Code::deviceFailed,
            GstRecorderEngine::tr("The camera “%1” could not be opened.").arg(deviceName()),
            QStringLiteral("MIVOLT_TEST_FAILURE=prepare"));
    co_await engine_->prepare();
}

QCoro::Task<> TestFailureEngine::start() {
    if (failure_.kind == TestFailure::Kind::start) {
        // A prepared engine that is let go removes what it made for the recording.
        engine_.reset();
        throw MVError(
            MVError::Code::deviceFailed,
            GstRecorderEngine::tr("The camera “%1” could not be started.").arg(deviceName()),
            QStringLiteral("MIVOLT_TEST_FAILURE=start"));
    }
    co_await engine_->start();
    breakLater();
}

void TestFailureEngine::breakLater() {
    if (failure_.kind != TestFailure::Kind::after && failure_.kind != TestFailure::Kind::vanish)
        return;
    // The capture the recording holds; a recording that ended before the failure is due lets it
    // go, and nothing breaks.
    if (!cameraID_.isEmpty())
        capture_ = CameraCapture::acquire(cameraID_);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (failure_.kind == TestFailure::Kind::vanish)
            DeviceRegistry::shared().removeTestDevice(cameraID_.isEmpty() ? microphoneID_
                                                                          : cameraID_);
        else if (auto capture = capture_.lock())
            capture->breakDown(QStringLiteral("test camera failure (MIVOLT_TEST_FAILURE)"));
    });
    timer_.start(std::chrono::milliseconds(qint64(failure_.seconds * 1000)));
}

QCoro::Task<MVRecorderResult> TestFailureEngine::stop() {
    timer_.stop();
    if (failure_.kind == TestFailure::Kind::stop)
        engine_->leaveUnfinalised(webcamFile_);
    co_return co_await engine_->stop();
}

void TestFailureEngine::pause() {
    engine_->pause();
}

void TestFailureEngine::resume() {
    engine_->resume();
}

std::optional<double> TestFailureEngine::currentTime() const {
    return engine_ ? engine_->currentTime() : std::nullopt;
}
