#include "engine/GstRecorderEngine.h"

#include "Mivolt/MVDisplay.h"
#include "Platform/UserDefaults.h"
#include "engine/CameraCapture.h"
#include "engine/DeviceRegistry.h"
#include "engine/InputEventLog.h"
#include "engine/RecordingPipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <qcoro/qcorosignal.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
constexpr auto startTimeout = 15s;
constexpr int stopTimeoutMs = 10000;
constexpr int abortTimeoutMs = 5000;

QString tr(const char* text) {
    return QCoreApplication::translate("MVRecorder", text);
}

MVError invalid(QString detail) {
    return MVError(MVError::Code::invalidArgument, tr("The recording is not set up correctly."),
                   std::move(detail));
}

bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

} // namespace

struct GstRecorderEngine::Sources {
    std::optional<SchemaItem::Display> displayItem;
    std::optional<MVDisplay> display;
    QRect region;
    std::optional<SchemaItem::Webcam> webcamItem;
    std::optional<MVCamera> camera;
    std::optional<MVMicrophone> microphone;
    std::shared_ptr<CameraCapture> capture;
};

GstRecorderEngine::GstRecorderEngine(Schema schema, QUrl outputDirectory,
                                     MVRecorderSettings settings, AbortHandler onAbort)
    : schema_(std::move(schema))
    , outputDirectory_(std::move(outputDirectory))
    , settings_(settings)
    , onAbort_(std::move(onAbort))
    , sources_(std::make_unique<Sources>()) {
    testFailureTimer_.setSingleShot(true);
}

GstRecorderEngine::~GstRecorderEngine() {
    for (auto& c : sourceWatches_)
        disconnect(c);
    // Nobody waits for this recording any more: close its files in the background.
    if (pipeline_)
        RecordingPipeline::finishDetached(std::move(pipeline_));
}

void GstRecorderEngine::checkSchema() const {
    if (!outputDirectory_.isLocalFile())
        throw MVError(MVError::Code::invalidArgument,
                      tr("The recording can only be saved to a folder on this computer."),
                      QStringLiteral("output directory is not a local file URL: %1")
                          .arg(outputDirectory_.toString()));
    int displays = 0;
    int webcams = 0;
    QStringList files;
    for (const SchemaItem& item : schema_) {
        if (const auto* d = std::get_if<SchemaItem::Display>(&item.value)) {
            ++displays;
            files << d->filename;
            if (d->includeAudio)
                throw MVError(MVError::Code::invalidArgument,
                              tr("Recording the sound of a display is not supported."),
                              QStringLiteral("display item with includeAudio"));
        } else if (const auto* w = std::get_if<SchemaItem::Webcam>(&item.value)) {
            ++webcams;
            files << w->filename;
            if (w->cameraID.isEmpty() && w->microphoneID.isEmpty())
                throw invalid(QStringLiteral("webcam item without camera and microphone"));
        }
    }
    if (displays + webcams == 0 || displays > 1 || webcams > 1)
        throw invalid(QStringLiteral("schema needs at most one display and one webcam item, "
                                     "got %1 and %2")
                          .arg(displays)
                          .arg(webcams));
    for (const QString& f : files)
        if (!isPlainFileName(f) || f == QLatin1String(BundleManifest::fileName) ||
            f == QLatin1String(InputEventLog::fileName) || files.count(f) > 1)
            throw invalid(QStringLiteral("unusable or repeated file name \"%1\"").arg(f));
}

bool GstRecorderEngine::usesTestDevice() const {
    auto& registry = DeviceRegistry::shared();
    const auto& w = sources_->webcamItem;
    return w && ((!w->cameraID.isEmpty() && registry.isTestDevice(w->cameraID)) ||
                 (!w->microphoneID.isEmpty() && registry.isTestDevice(w->microphoneID)));
}

void GstRecorderEngine::createDirectory() {
    directory_ = QDir::cleanPath(outputDirectory_.toLocalFile());
    const QFileInfo info(directory_);
    if (info.exists() || info.isSymLink()) {
        const bool emptyDirectory =
            info.isDir() &&
            QDir(directory_)
                .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        if (!emptyDirectory)
            throw MVError(MVError::Code::outputDirectoryExists,
                          tr("The folder “%1” already exists. Choose a new folder for the "
                             "recording.")
                              .arg(info.fileName()),
                          QStringLiteral("output directory exists and is not an empty "
                                         "directory: %1")
                              .arg(directory_));
        return;
    }
    if (!QDir().mkpath(directory_))
        throw MVError(MVError::Code::fileSystem,
                      tr("The folder for the recording could not be created."),
                      QStringLiteral("mkpath failed: %1").arg(directory_));
}

QCoro::Task<> GstRecorderEngine::prepare() {
    checkSchema();
    testFailure_ = TestFailure::fromEnvironment();
    auto& registry = DeviceRegistry::shared();

    for (const SchemaItem& item : schema_) {
        if (const auto* d = std::get_if<SchemaItem::Display>(&item.value))
            sources_->displayItem = *d;
        else if (const auto* w = std::get_if<SchemaItem::Webcam>(&item.value))
            sources_->webcamItem = *w;
    }
    if (const auto& d = sources_->displayItem) {
        sources_->display = MVDisplay::withID(d->displayID);
        if (!sources_->display || !sources_->display->screen())
            throw MVError(MVError::Code::sourceNotFound, tr("The display is not connected."),
                          QStringLiteral("no display with id %1").arg(d->displayID));
        if (!sources_->display->isAvailable())
            throw MVError(
                MVError::Code::permissionDenied,
                tr("The display “%1” cannot be recorded.").arg(sources_->display->localizedName()),
                sources_->display->availability().status);
        sources_->region = sources_->display->screen()->nativeGeometry();
    }
    if (const auto& w = sources_->webcamItem) {
        if (!w->cameraID.isEmpty()) {
            sources_->camera = registry.camera(w->cameraID);
            if (!sources_->camera)
                throw MVError(MVError::Code::sourceNotFound, tr("The camera is not connected."),
                              QStringLiteral("no camera with id %1").arg(w->cameraID));
        }
        if (!w->microphoneID.isEmpty()) {
            sources_->microphone = registry.microphone(w->microphoneID);
            if (!sources_->microphone)
                throw MVError(MVError::Code::sourceNotFound, tr("The microphone is not connected."),
                              QStringLiteral("no microphone with id %1").arg(w->microphoneID));
        }
    }
    if (testFailure_ && !usesTestDevice())
        testFailure_.reset();
    if (testFailure_ && testFailure_->kind == TestFailure::Kind::prepare)
        throw MVError(MVError::Code::deviceFailed,
                      tr("The camera “%1” could not be opened.")
                          .arg(sources_->camera ? sources_->camera->localizedName()
                                                : sources_->microphone->localizedName()),
                      QStringLiteral("MIVOLT_TEST_FAILURE=prepare"));

    RecordingPipeline::Config config;
    config.allowFrameReordering = settings_.allowFrameReordering;
    // Sources are opened before the directory is made, so a missing device leaves no trace.
    if (sources_->webcamItem) {
        RecordingPipeline::Webcam webcam;
        if (sources_->camera) {
            sources_->capture = CameraCapture::acquire(sources_->camera->id());
            webcam.camera = sources_->capture;
            webcam.cameraName = sources_->camera->localizedName();
        }
        if (sources_->microphone) {
            webcam.microphone = registry.createMicrophoneSource(sources_->microphone->id());
            webcam.microphoneName = sources_->microphone->localizedName();
        }
        config.webcam = std::move(webcam);
    }
    createDirectory();
    const QDir dir(directory_);
    if (const auto& d = sources_->displayItem)
        config.display =
            RecordingPipeline::Display{dir.filePath(d->filename), sources_->region, d->showsCursor,
                                       sources_->display->localizedName()};
    if (const auto& w = sources_->webcamItem)
        config.webcam->path = dir.filePath(w->filename);
    pipeline_ = std::make_shared<RecordingPipeline>(std::move(config));

    if (const auto& d = sources_->displayItem)
        manifest_.addDisplay(
            d->filename,
            {QString::number(sources_->display->id()), sources_->display->localizedName()},
            sources_->region.width() & ~1, sources_->region.height() & ~1, d->showsCursor);
    if (const auto& webcamItem = sources_->webcamItem) {
        std::optional<BundleManifest::Source> camera, microphone;
        if (sources_->camera)
            camera =
                BundleManifest::Source{sources_->camera->id(), sources_->camera->localizedName()};
        if (sources_->microphone)
            microphone = BundleManifest::Source{sources_->microphone->id(),
                                                sources_->microphone->localizedName()};
        manifest_.addWebcam(webcamItem->filename, camera, microphone);
    }
    co_return;
}

QCoro::Task<> GstRecorderEngine::start() {
    if (testFailure_ && testFailure_->kind == TestFailure::Kind::start)
        throw MVError(MVError::Code::deviceFailed,
                      tr("The camera “%1” could not be started.")
                          .arg(sources_->camera ? sources_->camera->localizedName()
                                                : sources_->microphone->localizedName()),
                      QStringLiteral("MIVOLT_TEST_FAILURE=start"));

    std::shared_ptr<RecordingPipeline> pipeline = pipeline_;
    QObject context;
    connect(pipeline.get(), &RecordingPipeline::playing, &context, [this] { emit startSettled(); });
    connect(pipeline.get(), &RecordingPipeline::failed, &context, [this] { emit startSettled(); });
    pipeline->play();
    if (!pipeline->isPlaying() && !pipeline->error()) {
        auto settled = co_await qCoro(this, &GstRecorderEngine::startSettled, startTimeout);
        if (!settled && !pipeline->isPlaying() && !pipeline->error())
            throw MVError(
                MVError::Code::pipelineFailed, tr("The recording could not be started."),
                QStringLiteral("the pipeline did not start within %1 s").arg(startTimeout.count()));
    }
    if (pipeline->error())
        throw *pipeline->error();

    manifest_.setStartTime(QDateTime::currentDateTime());
    if (!manifest_.write(directory_))
        qWarning("Recording: could not write the bundle manifest in %s", qPrintable(directory_));
    if (settings_.updatesUserPreferred) {
        if (sources_->camera)
            UserDefaults::setValue(QStringLiteral("Mivolt/preferredCameraID"),
                                   sources_->camera->id());
        if (sources_->microphone)
            UserDefaults::setValue(QStringLiteral("Mivolt/preferredMicrophoneID"),
                                   sources_->microphone->id());
    }
    watchSources();
    armTestFailure();
    startInputLog();
}

void GstRecorderEngine::startInputLog() {
    const auto& d = sources_->displayItem;
    if (!d || (!d->mouseEvents && !d->keyboardEvents))
        return;
    std::weak_ptr<RecordingPipeline> pipeline = pipeline_;
    inputLog_ = std::make_unique<InputEventLog>(
        QDir(directory_).filePath(QString::fromLatin1(InputEventLog::fileName)), sources_->region,
        d->mouseEvents, d->keyboardEvents, [pipeline]() -> std::optional<double> {
            if (auto p = pipeline.lock())
                return p->runningTime();
            return std::nullopt;
        });
    if (inputLog_->start()) {
        manifest_.addEvents(QString::fromLatin1(InputEventLog::fileName), d->keyboardEvents);
        manifest_.write(directory_);
    } else {
        inputLog_.reset();
    }
}

void GstRecorderEngine::watchSources() {
    auto& registry = DeviceRegistry::shared();
    sourceWatches_.push_back(
        connect(&registry, &DeviceRegistry::deviceRemoved, this, [this](const QString& id) {
            const bool camera = sources_->camera && id == sources_->camera->id();
            const bool microphone = sources_->microphone && id == sources_->microphone->id();
            if (!camera && !microphone)
                return;
            const QString name =
                camera ? sources_->camera->localizedName() : sources_->microphone->localizedName();
            abortWith(MVAbortReasons::Interrupted{
                result(), MVError(MVError::Code::deviceVanished,
                                  camera ? tr("The camera “%1” was disconnected.").arg(name)
                                         : tr("The microphone “%1” was disconnected.").arg(name),
                                  QStringLiteral("device %1 removed").arg(id))});
        }));
    if (auto* capture = sources_->capture.get()) {
        sourceWatches_.push_back(
            connect(capture, &CameraCapture::vanished, this, [this](const MVError& error) {
                abortWith(MVAbortReasons::Interrupted{
                    result(), MVError(MVError::Code::deviceVanished,
                                      tr("The camera “%1” was disconnected.")
                                          .arg(sources_->camera->localizedName()),
                                      error.debugDescription())});
            }));
        sourceWatches_.push_back(
            connect(capture, &CameraCapture::failed, this, [this](const MVError& error) {
                abortWith(MVAbortReasons::Failed{
                    result(), MVError(error.code(),
                                      tr("The camera “%1” stopped working.")
                                          .arg(sources_->camera->localizedName()),
                                      error.debugDescription())});
            }));
    }
    sourceWatches_.push_back(
        connect(pipeline_.get(), &RecordingPipeline::failed, this, [this](const MVError& error) {
            abortWith(MVAbortReasons::Failed{result(), error});
        }));
}

void GstRecorderEngine::armTestFailure() {
    if (!testFailure_ || (testFailure_->kind != TestFailure::Kind::after &&
                          testFailure_->kind != TestFailure::Kind::vanish))
        return;
    const bool vanish = testFailure_->kind == TestFailure::Kind::vanish;
    connect(&testFailureTimer_, &QTimer::timeout, this, [this, vanish] {
        if (vanish) {
            const QString id =
                sources_->camera ? sources_->camera->id() : sources_->microphone->id();
            DeviceRegistry::shared().removeTestDevice(id);
        } else {
            pipeline_->postCameraError(QStringLiteral("test camera failure (MIVOLT_TEST_FAILURE)"));
        }
    });
    testFailureTimer_.start(std::chrono::milliseconds(qint64(testFailure_->seconds * 1000)));
}

void GstRecorderEngine::abortWith(MVAbortReason reason) {
    if (ending_)
        return;
    ending_ = true;
    if (inputLog_)
        inputLog_->stop();
    testFailureTimer_.stop();
    // The reason is delivered once the files are closed, even if the recorder is released
    // meanwhile: the pipeline carries the handler.
    auto handler = onAbort_;
    onAbort_ = nullptr;
    RecordingPipeline* pipeline = pipeline_.get();
    connect(
        pipeline, &RecordingPipeline::finished, pipeline,
        [handler, reason = std::move(reason)] {
            if (handler)
                handler(reason);
        },
        Qt::SingleShotConnection);
    pipeline->finish(abortTimeoutMs);
}

QCoro::Task<MVRecorderResult> GstRecorderEngine::stop() {
    ending_ = true;
    testFailureTimer_.stop();
    onAbort_ = nullptr;
    if (inputLog_)
        inputLog_->stop();
    for (auto& c : sourceWatches_)
        disconnect(c);
    sourceWatches_.clear();

    std::shared_ptr<RecordingPipeline> pipeline = pipeline_;
    const bool breakWebcam = testFailure_ && testFailure_->kind == TestFailure::Kind::stop &&
                             sources_->webcamItem.has_value();
    pipeline->finish(stopTimeoutMs, breakWebcam);
    if (!pipeline->isFinished())
        co_await qCoro(pipeline.get(), &RecordingPipeline::finished);

    manifest_.setEndTime(QDateTime::currentDateTime());
    manifest_.write(directory_);
    const MVRecorderResult saved = result();

    QStringList unfinished;
    if (sources_->displayItem && !pipeline->sinkFinished(QStringLiteral("display-sink")))
        unfinished << sources_->displayItem->filename;
    if (sources_->webcamItem && !pipeline->sinkFinished(QStringLiteral("webcam-sink")))
        unfinished << sources_->webcamItem->filename;
    if (!unfinished.isEmpty()) {
        QString detail = QStringLiteral("not finalised: %1").arg(unfinished.join(u", "));
        if (breakWebcam)
            detail += QStringLiteral(" (MIVOLT_TEST_FAILURE=stop)");
        else if (pipeline->error())
            detail += QStringLiteral("; ") + pipeline->error()->debugDescription();
        throw MVPartialResultError(saved, tr("Only part of the recording could be saved."),
                                   std::move(detail));
    }
    co_return saved;
}

void GstRecorderEngine::pause() {
    pipeline_->pause();
}

void GstRecorderEngine::resume() {
    pipeline_->resume();
}

MVRecorderResult GstRecorderEngine::result() const {
    return MVRecorderResult{QUrl::fromLocalFile(directory_)};
}
