#include "engine/recorder/GstRecorderEngine.h"

#include "Mivolt/MVDisplay.h"
#include "Platform/UserDefaults.h"
#include "engine/bundle/BundleDirectory.h"
#include "engine/bundle/BundleFinalizer.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/devices/CameraCapture.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/display/DisplayCaptureChoice.h"
#include "engine/display/portal/PortalDisplayCapture.h"
#include "engine/display/x11/InputEventLog.h"
#include "engine/gst/GstSupport.h"
#include "engine/gst/Logging.h"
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
constexpr int abortTimeoutMs = 3000;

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

int backgroundEnds = 0; // main thread

} // namespace

struct GstRecorderEngine::Sources {
    std::optional<SchemaItem::Display> displayItem;
    std::optional<MVDisplay> display;
    QRect region;
    std::optional<SchemaItem::Webcam> webcamItem;
    std::optional<MVCamera> camera;
    std::optional<MVMicrophone> microphone;
    std::shared_ptr<CameraCapture> capture;
    std::shared_ptr<PortalDisplayCapture> portal; // Wayland: the screen the portal shares
};

// What a recording is made of, and what outlives a released engine until the files are closed.
struct GstRecorderEngine::Recording {
    std::shared_ptr<BundleDirectory> directory;
    std::shared_ptr<RecordingPipeline> pipeline;
    BundleManifest manifest;
    std::unique_ptr<InputEventLog> inputLog;
    QStringList ownFiles;         // the files this recording may create in the bundle
    QStringList unfinalised;      // files left as they are written (leaveUnfinalised)
    bool excludesWindows = false; // this process's windows are to be left out of the display
    std::shared_ptr<PortalDisplayCapture> portal; // Wayland: kept open while recording
    bool ended = false;

    struct Outcome {
        QStringList incomplete;
        QString detail;
    };

    // The live recordings of the process, for finishAllNow(). Main thread.
    static std::set<Recording*>& live() {
        static std::set<Recording*> recordings;
        return recordings;
    }
    Recording() { live().insert(this); }
    ~Recording() { live().erase(this); }

    void beginEnd() {
        ended = true;
        live().erase(this);
        if (inputLog)
            inputLog->stop();
    }

    // What the recording could not do as asked.
    QStringList warnings() const {
        QStringList w;
        if (portal)
            return portal->warnings(excludesWindows);
        if (excludesWindows && !pipeline->excludesWindows())
            w << tr("This application's windows could not be left out of the recording: the X "
                    "server has no Composite extension.");
        return w;
    }

    void recordEnd(const Outcome& outcome, const QString& note) {
        manifest.setEndTime(QDateTime::currentDateTime());
        manifest.setDroppedFrames(pipeline->droppedFrames());
        manifest.setWarnings(warnings());
        // A bundle whose files could not all be finalised is left for a later recovery.
        manifest.setState(outcome.incomplete.isEmpty() ? BundleManifest::State::finished
                                                       : BundleManifest::State::recording);
        if (!note.isEmpty())
            manifest.setNote(note);
        if (!manifest.write(*directory))
            qCWarning(lcRecording, "could not write the manifest of %s",
                      qPrintable(directory->path()));
    }

    Outcome finalizeFiles(const BundleFinalizer::Outcome& finalized) const {
        Outcome outcome;
        outcome.incomplete = pipeline->incompleteFiles() + finalized.failed;
        outcome.detail = finalized.detail;
        if (const auto& e = pipeline->error())
            outcome.detail += (outcome.detail.isEmpty() ? QString() : QStringLiteral("; ")) +
                              e->debugDescription();
        for (const QString& f : unfinalised)
            if (!outcome.incomplete.contains(f))
                outcome.incomplete << f;
        return outcome;
    }

    QStringList filesToFinalize() const {
        QStringList files = pipeline->files();
        for (const QString& f : unfinalised)
            files.removeAll(f);
        return files;
    }

    // Ends the streams, closes and finalises the files and records the end in the manifest.
    static QCoro::Task<Outcome> end(std::shared_ptr<Recording> self, int timeoutMs, QString note) {
        self->beginEnd();
        std::shared_ptr<RecordingPipeline> pipeline = self->pipeline;
        pipeline->finish(timeoutMs);
        if (!pipeline->isFinished())
            co_await qCoro(pipeline.get(), &RecordingPipeline::finished);
        if (self->portal)
            self->portal->close();
        const BundleFinalizer::Outcome finalized = co_await BundleFinalizer::finalizeInBackground(
            self->directory, self->filesToFinalize());
        Outcome outcome = self->finalizeFiles(finalized);
        self->recordEnd(outcome, note);
        co_return outcome;
    }

    // The same at once, on this thread, for a process about to end.
    void endNow(const QString& note) {
        beginEnd();
        pipeline->finishNow();
        if (portal)
            portal->close();
        recordEnd(finalizeFiles(BundleFinalizer::finalize(*directory, filesToFinalize())), note);
    }

    // A recording nobody waits for any more (its recorder was released) ends in the background.
    static void endInBackground(std::shared_ptr<Recording> self) {
        // Whoever let it go may remove its folder right away (a delete, a restart): a streaming
        // thread must not create a file in it meanwhile.
        self->pipeline->abandonUnopenedFiles();
        ++backgroundEnds;
        [](std::shared_ptr<Recording> r) -> QCoro::Task<> {
            try {
                co_await end(r, abortTimeoutMs, QString());
            } catch (const std::exception& e) {
                qCWarning(lcRecording, "closing a released recording failed: %s", e.what());
            }
            --backgroundEnds;
        }(std::move(self));
    }

    // Removes what a recording that never started left in its bundle.
    void discard() {
        beginEnd();
        pipeline->finishNow();
        if (portal)
            portal->close();
        directory->removeIfUnused(ownFiles);
    }
};

GstRecorderEngine::GstRecorderEngine(Schema schema, QUrl outputDirectory,
                                     MVRecorderSettings settings, AbortHandler onAbort)
    : schema_(std::move(schema))
    , outputDirectory_(std::move(outputDirectory))
    , settings_(settings)
    , onAbort_(std::move(onAbort))
    , sources_(std::make_unique<Sources>()) {}

GstRecorderEngine::~GstRecorderEngine() {
    for (auto& c : sourceWatches_)
        disconnect(c);
    if (recording_ && !recording_->ended) {
        if (recording_->pipeline->isStarted())
            Recording::endInBackground(std::move(recording_));
        else
            recording_->discard();
    }
}

int GstRecorderEngine::finishAllNow() {
    const std::set<Recording*> recordings = Recording::live();
    for (Recording* r : recordings)
        r->endNow(QStringLiteral("The recording ended because its process had to quit."));
    return int(recordings.size());
}

int GstRecorderEngine::endingInBackground() {
    return backgroundEnds;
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

    // Wayland: the portal shares a screen (its chooser may show first), once the other sources
    // are known to be there.
    if (sources_->displayItem && DisplayCaptureChoice::usesPortal()) {
        sources_->portal = co_await PortalDisplayCapture::open(*sources_->display,
                                                               sources_->displayItem->showsCursor);
        sources_->region = sources_->portal->region();
    }

    RecordingPipeline::Config config;
    config.allowFrameReordering = settings_.allowFrameReordering;
    // Sources are opened before the directory is made, so a missing device leaves no trace.
    if (const auto& w = sources_->webcamItem) {
        RecordingPipeline::Webcam webcam;
        webcam.file = w->filename;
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
    if (const auto& d = sources_->displayItem)
        config.display = RecordingPipeline::Display{
            d->filename, sources_->region, d->showsCursor, sources_->display->localizedName(),
            d->excluding.testFlag(ScreenRecordingExcludeOption::currentProcess)};
    if (const auto& portal = sources_->portal) {
        config.display->portal = {portal->pipeWireFd(), portal->node()};
        config.display->name = portal->displayName();
    }

    auto recording = std::make_shared<Recording>();
    recording->directory = BundleDirectory::create(outputDirectory_.toLocalFile());
    recording->excludesWindows = config.display && config.display->excludesCurrentProcess;
    recording->portal = sources_->portal;
    recording->ownFiles = {QString::fromLatin1(BundleManifest::fileName),
                           QString::fromLatin1(InputEventLog::fileName)};
    if (sources_->displayItem)
        recording->ownFiles << sources_->displayItem->filename;
    if (sources_->webcamItem)
        recording->ownFiles << sources_->webcamItem->filename;
    try {
        recording->pipeline =
            std::make_shared<RecordingPipeline>(std::move(config), *recording->directory);
    } catch (...) {
        recording->directory->removeIfUnused({});
        sources_->portal.reset(); // the screen is shared no longer
        throw;
    }

    BundleManifest& manifest = recording->manifest;
    if (const auto& d = sources_->displayItem) {
        BundleManifest::Source recorded{QString::number(sources_->display->id()),
                                        sources_->display->localizedName()};
        // The monitor the portal shared, which the user may have picked instead.
        if (const auto& portal = sources_->portal)
            recorded = {portal->display() ? QString::number(portal->display()->id()) : QString(),
                        portal->displayName()};
        manifest.addDisplay(d->filename, recorded, sources_->region.width() & ~1,
                            sources_->region.height() & ~1, d->showsCursor);
    }
    if (const auto& webcamItem = sources_->webcamItem) {
        std::optional<BundleManifest::Source> camera, microphone;
        if (sources_->camera)
            camera =
                BundleManifest::Source{sources_->camera->id(), sources_->camera->localizedName()};
        if (sources_->microphone)
            microphone = BundleManifest::Source{sources_->microphone->id(),
                                                sources_->microphone->localizedName()};
        manifest.addWebcam(webcamItem->filename, camera, microphone);
    }
    recording_ = std::move(recording);
    co_return;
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
        if (sources_->camera)
            UserDefaults::setValue(QStringLiteral("Mivolt/preferredCameraID"),
                                   sources_->camera->id());
        if (sources_->microphone)
            UserDefaults::setValue(QStringLiteral("Mivolt/preferredMicrophoneID"),
                                   sources_->microphone->id());
    }
    for (const QString& w : recording->warnings())
        qCWarning(lcRecording).noquote() << w;
    watchSources();
    startInputLog();
}

void GstRecorderEngine::startInputLog() {
    const auto& d = sources_->displayItem;
    if (!d || (!d->mouseEvents && !d->keyboardEvents))
        return;
    std::weak_ptr<RecordingPipeline> pipeline = recording_->pipeline;
    auto log =
        std::make_unique<InputEventLog>(*recording_->directory, sources_->region, d->mouseEvents,
                                        d->keyboardEvents, [pipeline]() -> std::optional<double> {
                                            if (auto p = pipeline.lock())
                                                return p->position();
                                            return std::nullopt;
                                        });
    if (log->start()) {
        recording_->inputLog = std::move(log);
        recording_->manifest.addEvents(QString::fromLatin1(InputEventLog::fileName),
                                       d->keyboardEvents);
        recording_->manifest.write(*recording_->directory);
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
            if (camera)
                recording_->pipeline->cameraEnded();
            abortWith(MVAbortReasons::Interrupted{
                result(), MVError(MVError::Code::deviceVanished,
                                  camera ? tr("The camera “%1” was disconnected.").arg(name)
                                         : tr("The microphone “%1” was disconnected.").arg(name),
                                  QStringLiteral("device %1 removed").arg(id))});
        }));
    if (auto* capture = sources_->capture.get()) {
        sourceWatches_.push_back(
            connect(capture, &CameraCapture::vanished, this, [this](const MVError& error) {
                recording_->pipeline->cameraEnded();
                abortWith(MVAbortReasons::Interrupted{
                    result(), MVError(MVError::Code::deviceVanished,
                                      tr("The camera “%1” was disconnected.")
                                          .arg(sources_->camera->localizedName()),
                                      error.debugDescription())});
            }));
        sourceWatches_.push_back(
            connect(capture, &CameraCapture::failed, this, [this](const MVError& error) {
                recording_->pipeline->cameraEnded();
                abortWith(MVAbortReasons::Failed{
                    result(), MVError(error.code(),
                                      tr("The camera “%1” stopped working.")
                                          .arg(sources_->camera->localizedName()),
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
    if (auto* portal = sources_->portal.get()) {
        sourceWatches_.push_back(
            connect(portal, &PortalDisplayCapture::ended, this, [this](const MVError& error) {
                abortWith(MVAbortReasons::Interrupted{result(), error});
            }));
        // It may have ended while the recording started.
        if (portal->endedWith())
            QMetaObject::invokeMethod(
                this,
                [this, error = *portal->endedWith()] {
                    abortWith(MVAbortReasons::Interrupted{result(), error});
                },
                Qt::QueuedConnection);
    }
}

void GstRecorderEngine::abortWith(MVAbortReason reason) {
    if (ending_)
        return;
    ending_ = true;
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
    ending_ = true;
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
    if (!recording_ || recording_->ended)
        return std::nullopt;
    return recording_->pipeline->recordedLength();
}

MVRecorderResult GstRecorderEngine::result() const {
    if (!recording_)
        return MVRecorderResult{QUrl::fromLocalFile(outputDirectory_.toLocalFile())};
    return MVRecorderResult{QUrl::fromLocalFile(recording_->directory->path()),
                            recording_->pipeline->droppedFrames(), recording_->warnings()};
}
