#include "engine/recorder/GstRecorderEngine.h"

#include "Mivolt/MVAuthorizationStatus.h"
#include "Mivolt/MVDisplay.h"
#include "Platform/Translator.h"
#include "Platform/UserDefaults.h"
#include "engine/bundle/BundleDirectory.h"
#include "engine/bundle/BundleFinalizer.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/devices/CameraCapture.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/display/DisplayCapture.h"
#include "engine/display/x11/InputEventLog.h"
#include "engine/gst/GstSupport.h"
#include "engine/gst/Logging.h"
#include "engine/recorder/Recording.h"
#include "engine/recorder/RecordingPipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <qcoro/qcorosignal.h>

#include <chrono>
#include <set>

namespace {

using namespace std::chrono_literals;
constexpr auto startTimeout = 15s;
constexpr int stopTimeoutMs = 10000;
constexpr int abortTimeoutMs = Recording::abortTimeoutMs;

constexpr Translator tr("MVRecorder");

MVError invalid(QString detail) {
    return MVError(MVError::Code::invalidArgument, tr("The recording is not set up correctly."),
                   std::move(detail));
}

bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

} // namespace

// The schema's items and the devices they name, once resolved.
struct GstRecorderEngine::ChosenInputs {
    std::optional<SchemaItem::Display> displayItem;
    std::optional<MVDisplay> display;
    std::shared_ptr<DisplayCapture> displayCapture; // open while recording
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
    , inputs_(std::make_unique<ChosenInputs>()) {}

GstRecorderEngine::~GstRecorderEngine() {
    for (auto& c : sourceWatches_)
        disconnect(c);
    if (recording_ && !recording_->hasEnded()) {
        if (recording_->pipeline->isStarted())
            Recording::endInBackground(std::move(recording_));
        else
            recording_->discard();
    }
}

int GstRecorderEngine::finishAllNow() {
    const QString quit = QStringLiteral("The recording ended because its process had to quit.");
    const std::set<Recording*> recordings = Recording::live();
    for (Recording* r : recordings)
        r->endNow(quit);
    // Ends under way whose streams are not finished yet (the process ends before they would be).
    const std::set<Recording*> ending = Recording::ending();
    for (Recording* r : ending)
        r->endNow(r->endNote.isEmpty() ? quit : r->endNote);
    return int(recordings.size() + ending.size());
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

QCoro::Task<> GstRecorderEngine::prepare() {
    checkSchema();
    chooseInputs();
    // The display backend of this session opens (a portal may show its chooser first) once
    // the other sources are known to be there.
    if (const auto& d = inputs_->displayItem)
        inputs_->displayCapture = co_await DisplayCapture::open(*inputs_->display, d->showsCursor);
    // Sources are opened before the directory is made, so a missing device leaves no trace.
    RecordingPipeline::Config config = pipelineConfig();
    const bool excludesWindows = config.display && config.display->excludesCurrentProcess;
    std::shared_ptr<BundleDirectory> directory =
        BundleDirectory::create(outputDirectory_.toLocalFile());
    std::shared_ptr<RecordingPipeline> pipeline;
    try {
        // Off the main thread: the pipeline's elements and devices open meanwhile.
        auto opening = RecordingPipeline::open(std::move(config), *directory);
        pipeline = co_await opening;
    } catch (...) {
        directory->removeIfUnused({});
        inputs_->displayCapture.reset(); // a shared screen is shared no longer
        throw;
    }
    // A live recording from here on (finishAllNow() ends it).
    auto recording = std::make_shared<Recording>();
    recording->directory = std::move(directory);
    recording->pipeline = std::move(pipeline);
    recording->excludesWindows = excludesWindows;
    recording->display = inputs_->displayCapture;
    recording->ownFiles = {QString::fromLatin1(BundleManifest::fileName),
                           QString::fromLatin1(InputEventLog::fileName)};
    if (inputs_->displayItem)
        recording->ownFiles << inputs_->displayItem->filename;
    if (inputs_->webcamItem)
        recording->ownFiles << inputs_->webcamItem->filename;
    describeSources(recording->manifest);
    const QJsonObject& encoders = recording->pipeline->encoders();
    for (auto e = encoders.begin(); e != encoders.end(); ++e)
        recording->manifest.setEncoder(e.key(), e.value().toObject());
    recording_ = std::move(recording);
}

void GstRecorderEngine::chooseInputs() {
    auto& registry = DeviceRegistry::shared();
    for (const SchemaItem& item : schema_) {
        if (const auto* d = std::get_if<SchemaItem::Display>(&item.value))
            inputs_->displayItem = *d;
        else if (const auto* w = std::get_if<SchemaItem::Webcam>(&item.value))
            inputs_->webcamItem = *w;
    }
    if (const auto& d = inputs_->displayItem) {
        inputs_->display = MVDisplay::withID(d->displayID);
        if (!inputs_->display || !inputs_->display->screen())
            throw MVError(MVError::Code::sourceNotFound, tr("The display is not connected."),
                          QStringLiteral("no display with id %1").arg(d->displayID));
        if (!inputs_->display->isAvailable())
            throw MVError(
                MVError::Code::permissionDenied,
                tr("The display “%1” cannot be recorded.").arg(inputs_->display->localizedName()),
                inputs_->display->availability().status);
    }
    if (const auto& w = inputs_->webcamItem) {
        if (!w->cameraID.isEmpty()) {
            inputs_->camera = registry.camera(w->cameraID);
            if (!inputs_->camera)
                throw MVError(MVError::Code::sourceNotFound, tr("The camera is not connected."),
                              QStringLiteral("no camera with id %1").arg(w->cameraID));
        }
        if (!w->microphoneID.isEmpty()) {
            inputs_->microphone = registry.microphone(w->microphoneID);
            if (!inputs_->microphone)
                throw MVError(MVError::Code::sourceNotFound, tr("The microphone is not connected."),
                              QStringLiteral("no microphone with id %1").arg(w->microphoneID));
        }
    }
}

RecordingPipeline::Config GstRecorderEngine::pipelineConfig() {
    RecordingPipeline::Config config;
    config.allowFrameReordering = settings_.allowFrameReordering;
    if (const auto& w = inputs_->webcamItem) {
        RecordingPipeline::Webcam webcam;
        webcam.file = w->filename;
        if (inputs_->camera) {
            inputs_->capture = CameraCapture::acquire(inputs_->camera->id());
            webcam.camera = inputs_->capture;
            webcam.cameraName = inputs_->camera->localizedName();
        }
        if (inputs_->microphone) {
            webcam.microphone =
                DeviceRegistry::shared().createMicrophoneSource(inputs_->microphone->id());
            webcam.microphoneName = inputs_->microphone->localizedName();
        }
        config.webcam = std::move(webcam);
    }
    if (const auto& d = inputs_->displayItem)
        config.display = RecordingPipeline::Display{
            d->filename, inputs_->displayCapture,
            d->excluding.testFlag(ScreenRecordingExcludeOption::currentProcess)};
    return config;
}

void GstRecorderEngine::describeSources(BundleManifest& manifest) const {
    if (const auto& d = inputs_->displayItem) {
        // The display recorded, which may not be the one selected (a portal's user may pick
        // another monitor).
        const DisplayCapture& capture = *inputs_->displayCapture;
        const QRect region = capture.region();
        manifest.addDisplay(d->filename, {capture.displayID(), capture.displayName()},
                            region.width() & ~1, region.height() & ~1, d->showsCursor);
    }
    if (const auto& webcamItem = inputs_->webcamItem) {
        std::optional<BundleManifest::Source> camera, microphone;
        if (inputs_->camera)
            camera =
                BundleManifest::Source{inputs_->camera->id(), inputs_->camera->localizedName()};
        if (inputs_->microphone)
            microphone = BundleManifest::Source{inputs_->microphone->id(),
                                                inputs_->microphone->localizedName()};
        manifest.addWebcam(webcamItem->filename, camera, microphone);
    }
}

QCoro::Task<> GstRecorderEngine::start() {
    std::shared_ptr<Recording> recording = recording_;
    try {
        std::shared_ptr<RecordingPipeline> pipeline = recording->pipeline;
        pipeline->play();
        if (!pipeline->isStarted() && !pipeline->error()) {
            QObject context;
            connect(pipeline.get(), &RecordingPipeline::started, &context,
                    [this] { emit startSettled(); });
            connect(pipeline.get(), &RecordingPipeline::failed, &context,
                    [this] { emit startSettled(); });
            co_await qCoro(this, &GstRecorderEngine::startSettled, startTimeout);
        }
        if (pipeline->error())
            throw *pipeline->error();
        if (!pipeline->isStarted()) {
            pipeline->dumpGraph("mivolt-start-timeout");
            throw MVError(
                MVError::Code::pipelineFailed, tr("The recording could not be started."),
                QStringLiteral("no stream delivered within %1 s").arg(startTimeout.count()));
        }
    } catch (...) {
        // Nothing was recorded: what this start made goes again.
        if (recording_ == recording) {
            recording_.reset();
            recording->discard();
        }
        throw;
    }

    recording->manifest.setStartTime(QDateTime::currentDateTime());
    if (!recording->manifest.write(*recording->directory))
        qCWarning(lcRecording, "could not write the manifest in %s",
                  qPrintable(recording->directory->path()));
    if (settings_.updatesUserPreferred) {
        if (inputs_->camera)
            UserDefaults::setValue(QStringLiteral("Mivolt/preferredCameraID"),
                                   inputs_->camera->id());
        if (inputs_->microphone)
            UserDefaults::setValue(QStringLiteral("Mivolt/preferredMicrophoneID"),
                                   inputs_->microphone->id());
    }
    for (const QString& w : recording->warnings())
        qCWarning(lcRecording).noquote() << w;
    watchSources();
    startInputLog();
}

void GstRecorderEngine::startInputLog() {
    const auto& d = inputs_->displayItem;
    if (!d || (!d->mouseEvents && !d->keyboardEvents) ||
        !inputs_->displayCapture->logsInputEvents())
        return;
    // A Wayland desktop gives no application its input: events only over XWayland's windows,
    // or none; the recording goes on either way, and its warnings and manifest say so.
    using Scope = MVAuthorizationStatus::InputEventScope;
    const Scope scope = MVAuthorizationStatus::inputEventScope();
    recording_->inputLimitation = MVAuthorizationStatus::inputEventLimitation();
    if (scope == Scope::none) {
        recording_->manifest.setWarnings(recording_->warnings());
        recording_->manifest.write(*recording_->directory);
        return;
    }
    std::weak_ptr<RecordingPipeline> pipeline = recording_->pipeline;
    const QRect region = inputs_->displayCapture->region();
    auto log = std::make_unique<InputEventLog>(
        *recording_->directory, inputs_->displayCapture->eventArea(), d->mouseEvents,
        d->keyboardEvents,
        [pipeline]() -> std::optional<double> {
            if (auto p = pipeline.lock())
                return p->position();
            return std::nullopt;
        },
        QSize(region.width() & ~1, region.height() & ~1));
    if (log->start()) {
        recording_->inputLog = std::move(log);
        recording_->manifest.addEvents(
            QString::fromLatin1(InputEventLog::fileName), d->keyboardEvents,
            scope == Scope::x11Windows ? BundleManifest::EventScope::x11Windows
                                       : BundleManifest::EventScope::screen);
    }
    recording_->manifest.setWarnings(recording_->warnings());
    recording_->manifest.write(*recording_->directory);
}

// Long for a list: one connection for each source that can end a recording, each with its text.
void GstRecorderEngine::watchSources() {
    auto& registry = DeviceRegistry::shared();
    sourceWatches_.push_back(
        connect(&registry, &DeviceRegistry::deviceRemoved, this, [this](const QString& id) {
            const bool camera = inputs_->camera && id == inputs_->camera->id();
            const bool microphone = inputs_->microphone && id == inputs_->microphone->id();
            if (!camera && !microphone)
                return;
            const QString name =
                camera ? inputs_->camera->localizedName() : inputs_->microphone->localizedName();
            if (camera)
                recording_->pipeline->cameraEnded();
            abortWith(MVAbortReasons::Interrupted{
                result(), MVError(MVError::Code::deviceVanished,
                                  camera ? tr("The camera “%1” was disconnected.").arg(name)
                                         : tr("The microphone “%1” was disconnected.").arg(name),
                                  QStringLiteral("device %1 removed").arg(id))});
        }));
    if (auto* capture = inputs_->capture.get()) {
        sourceWatches_.push_back(
            connect(capture, &CameraCapture::vanished, this, [this](const MVError& error) {
                recording_->pipeline->cameraEnded();
                abortWith(MVAbortReasons::Interrupted{
                    result(), MVError(MVError::Code::deviceVanished,
                                      tr("The camera “%1” was disconnected.")
                                          .arg(inputs_->camera->localizedName()),
                                      error.debugDescription())});
            }));
        sourceWatches_.push_back(
            connect(capture, &CameraCapture::failed, this, [this](const MVError& error) {
                recording_->pipeline->cameraEnded();
                abortWith(MVAbortReasons::Failed{result(),
                                                 MVError(error.code(),
                                                         tr("The camera “%1” stopped working.")
                                                             .arg(inputs_->camera->localizedName()),
                                                         error.debugDescription())});
            }));
    }
    sourceWatches_.push_back(connect(
        recording_->pipeline.get(), &RecordingPipeline::failed, this, [this](const MVError& error) {
            // The portal's stream ended: the screen went, as an unplugged camera does.
            if (error.code() == MVError::Code::deviceVanished)
                abortWith(MVAbortReasons::Interrupted{result(), error});
            else
                abortWith(MVAbortReasons::Failed{result(), error});
        }));
    if (auto* display = inputs_->displayCapture.get()) {
        sourceWatches_.push_back(
            connect(display, &DisplayCapture::ended, this, [this](const MVError& error) {
                abortWith(MVAbortReasons::Interrupted{result(), error});
            }));
        // It may have ended while the recording started.
        if (const std::optional<MVError> ended = display->endedWith())
            QMetaObject::invokeMethod(
                this,
                [this, error = *ended] {
                    abortWith(MVAbortReasons::Interrupted{result(), error});
                },
                Qt::QueuedConnection);
    }
}

void GstRecorderEngine::abortWith(MVAbortReason reason) {
    // Once: stop() or an earlier abort has begun the end.
    if (recording_->hasEnded())
        return;
    std::visit(
        [](auto& r) {
            if constexpr (requires { r.result; })
                r.result.endedAt = std::chrono::steady_clock::now();
        },
        reason);
    // The reason is delivered once the files are closed, even if the recorder is released
    // meanwhile: the task holds the recording and the handler.
    auto handler = std::exchange(onAbort_, nullptr);
    const QString note = std::visit(
        [](const auto& r) -> QString {
            if constexpr (requires { r.error; })
                return r.error.localizedDescription();
            return QString();
        },
        reason);
    [](std::shared_ptr<Recording> recording, AbortHandler handler, MVAbortReason reason,
       QString note) -> QCoro::Task<> {
        try {
            const Recording::Outcome outcome =
                co_await Recording::end(recording, abortTimeoutMs, note);
            // Files left unfinished: the reason says how they are finished.
            if (!outcome.incomplete.isEmpty())
                std::visit(
                    [&](auto& r) {
                        if constexpr (requires { r.error; })
                            r.error = MVError(
                                r.error.code(),
                                r.error.localizedDescription() + u' ' +
                                    GstSupport::repairHint(
                                        recording->directory->path(),
                                        GstSupport::isDiskFull(outcome.detail) ||
                                            GstSupport::isDiskFull(r.error.debugDescription())),
                                r.error.debugDescription());
                    },
                    reason);
        } catch (const std::exception& e) {
            qCWarning(lcRecording, "closing an aborted recording failed: %s", e.what());
        }
        if (handler)
            handler(std::move(reason));
    }(recording_, std::move(handler), std::move(reason), note);
}

QCoro::Task<MVRecorderResult> GstRecorderEngine::stop() {
    onAbort_ = nullptr;
    for (auto& c : sourceWatches_)
        disconnect(c);
    sourceWatches_.clear();

    std::shared_ptr<Recording> recording = recording_;
    const Recording::Outcome outcome = co_await Recording::end(recording, stopTimeoutMs, QString());
    const MVRecorderResult saved = result();
    if (!outcome.incomplete.isEmpty()) {
        QString detail = QStringLiteral("not finalised: %1").arg(outcome.incomplete.join(u", "));
        if (!outcome.detail.isEmpty())
            detail += QStringLiteral("; ") + outcome.detail;
        const bool cut = !recording->pipeline->incompleteFiles().isEmpty();
        const auto& writeError = recording->pipeline->error();
        const bool diskFull =
            GstSupport::isDiskFull(outcome.detail) ||
            (writeError && GstSupport::isDiskFull(writeError->debugDescription()));
        throw MVPartialResultError(
            saved, GstSupport::unfinishedDescription(recording->directory->path(), cut, diskFull),
            std::move(detail));
    }
    co_return saved;
}

void GstRecorderEngine::leaveUnfinalised(const QString& file) {
    if (recording_)
        recording_->unfinalised << file;
}

void GstRecorderEngine::pause() {
    recording_->pipeline->pause();
}

void GstRecorderEngine::resume() {
    recording_->pipeline->resume();
}

std::optional<double> GstRecorderEngine::currentTime() const {
    // None once the end has begun: the pipeline's length is none from then on.
    if (!recording_)
        return std::nullopt;
    return recording_->pipeline->recordedLength();
}

MVRecorderResult GstRecorderEngine::result() const {
    if (!recording_)
        return MVRecorderResult{QUrl::fromLocalFile(outputDirectory_.toLocalFile())};
    return MVRecorderResult{QUrl::fromLocalFile(recording_->directory->path()),
                            recording_->pipeline->droppedFrames(), recording_->warnings()};
}
