#include "engine/recorder/RecordingPipeline.h"

#include "Platform/MainThread.h"
#include "Platform/Translator.h"
#include "engine/bundle/BundleDirectory.h"
#include "engine/bundle/MediaFile.h"
#include "engine/devices/CameraCapture.h"
#include "engine/devices/CameraFeed.h"
#include "engine/display/DisplayCapture.h"
#include "engine/gst/BusWatch.h"
#include "engine/gst/GstSupport.h"
#include "engine/gst/Logging.h"
#include "engine/gst/WorkerThread.h"
#include "engine/recorder/RecordingBranches.h"
#include "engine/timing/RecordingTimeline.h"

#include <QCoreApplication>
#include <QPointer>
#include <gst/app/gstappsrc.h>

#include <memory>

namespace {

// How long the camera's last frames may take to come through its capture after the end.
constexpr int cameraEndWaitMs = 250;

constexpr Translator tr("MVRecorder");

} // namespace

RecordingPipeline::RecordingPipeline(Config config, const BundleDirectory& directory)
    : config_(std::move(config))
    , directory_(directory)
    , pipeline_(
          ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("recording"))))) {
    QPointer<RecordingPipeline> self(this);
    const size_t streams = (config_.display ? 1 : 0) +
                           (config_.webcam && config_.webcam->camera ? 1 : 0) +
                           (config_.webcam && config_.webcam->microphone ? 1 : 0);
    timeline_ = std::make_unique<RecordingTimeline>(streams, [self] {
        MainThread::postIfAlive(self, [](RecordingPipeline& pipeline) {
            if (pipeline.phase_ < Phase::recording) {
                pipeline.phase_ = Phase::recording;
                emit pipeline.started();
            }
        });
    });
    branches_ = std::make_unique<RecordingBranches>(*timeline_, config_.allowFrameReordering);
    // The system clock, not an audio server's: every pipeline of the SDK shares it, so a
    // capture time means the same in the camera's own pipeline as in this one.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), clock);
    gst_object_unref(clock);
    finishTimer_.setSingleShot(true);
    connect(&finishTimer_, &QTimer::timeout, this, [this] {
        qCWarning(lcRecording) << "streams did not end in time; closing the files as they are";
        // A stream that did not end may be stuck for good: stopping the pipeline here would wait
        // for it on the main thread. It stops when this object goes, as after finishNow().
        shutDown(false);
    });
}

QCoro::Task<std::shared_ptr<RecordingPipeline>>
RecordingPipeline::open(Config config, const BundleDirectory& directory) {
    std::shared_ptr<RecordingPipeline> pipeline(
        new RecordingPipeline(std::move(config), directory));
    // Loading the plugins, making the elements and opening the devices take up to a second on
    // a first recording: the main thread's event loop turns on meanwhile. Nothing else touches
    // the pipeline until the build is done.
    // (The task is a named one: GCC 12 destroys temporaries of a co_await expression twice.)
    QCoro::Task<> building = WorkerThread::run([pipeline] { pipeline->build(); });
    co_await building;
    // What the elements posted on the way to READY is dispatched from here on.
    BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline->pipeline_.get()));
    RecordingPipeline* self = pipeline.get();
    pipeline->busWatch_ =
        std::make_unique<BusWatch>(bus.get(), [self](GstMessage* m) { self->handleMessage(m); });
    co_return pipeline;
}

void RecordingPipeline::build() {
    // The timing probes are numbered in this order: display, camera, microphone.
    std::vector<ElementHandle> branches;
    if (const auto& display = config_.display)
        branches.push_back(branches_->display(*display->capture, display->excludesCurrentProcess,
                                              addFile(display->file)));
    if (const auto& webcam = config_.webcam) {
        MediaFile& file = addFile(webcam->file);
        if (webcam->camera)
            branches.push_back(branches_->camera(file));
        if (webcam->microphone)
            branches.push_back(branches_->microphone(webcam->microphone.get(), file));
    }
    for (const ElementHandle& branch : branches)
        gst_bin_add(GST_BIN(pipeline_.get()), branch.get());
    // READY opens the devices that can be opened early, so failures show up before start.
    if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        // The element that failed said why on the bus, which nobody watches yet.
        const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline_.get()));
        const std::unique_ptr<GstMessage, decltype(&gst_message_unref)> said(
            gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR), &gst_message_unref);
        MVError e = RecordingBranches::setupError(QStringLiteral("pipeline did not get ready"));
        if (said) {
            // The display sources word their errors for the user (what the screen cannot do);
            // the devices' are told as when they fail later.
            const GstSupport::Message m = GstSupport::parse(said.get());
            e = m.source == u"display-source"
                    ? MVError(MVError::Code::pipelineFailed, m.text, m.detail())
                    : errorFor(said.get());
        }
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        throw e;
    }
    // The display's connection is open now.
    if (config_.display && config_.display->excludesCurrentProcess) {
        gboolean possible = FALSE;
        g_object_get(branches_->displaySource().get(), "exclusion-possible", &possible, nullptr);
        excludesWindows_ = possible;
    }
}

RecordingPipeline::~RecordingPipeline() {
    busWatch_.reset();
    if (const auto& feed = branches_->cameraFeed())
        feed->close();
    if (cameraToken_ >= 0 && config_.webcam && config_.webcam->camera)
        config_.webcam->camera->removeConsumer(cameraToken_);
    // The streaming threads are joined here; the probes and files they use go after.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

MediaFile& RecordingPipeline::addFile(const QString& name) {
    QPointer<RecordingPipeline> self(this);
    MediaFile::Callbacks callbacks;
    callbacks.failed = [self, name, bundle = directory_.path()](const std::string& error) {
        const MVError e = GstSupport::writeFailed(bundle, name, QString::fromStdString(error));
        MainThread::postIfAlive(self, [e](RecordingPipeline& pipeline) { pipeline.fail(e); });
    };
    callbacks.closed = [self] {
        MainThread::postIfAlive(self, [](RecordingPipeline& pipeline) { pipeline.fileClosed(); });
    };
    files_.push_back(std::make_unique<MediaFile>(directory_, name, std::move(callbacks)));
    return *files_.back();
}

GstClockTime RecordingPipeline::runningNow() const {
    const GstClockTime now = GstSupport::now();
    return GST_CLOCK_TIME_IS_VALID(baseTime_) && now > baseTime_ ? now - baseTime_ : 0;
}

void RecordingPipeline::play() {
    if (phase_ != Phase::ready)
        return;
    phase_ = Phase::playing;
    // The base time is fixed here, before any buffer flows, so the camera's frames are stamped
    // against the real one from the first on.
    baseTime_ = GstSupport::now();
    gst_element_set_start_time(pipeline_.get(), GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline_.get(), baseTime_);
    if (const auto& cameraFeed = branches_->cameraFeed()) {
        cameraFeed->setBaseTime(baseTime_);
        std::weak_ptr<CameraFeed> feed = cameraFeed;
        cameraToken_ = config_.webcam->camera->addConsumer(
            CameraCapture::Purpose::encoding, [feed](GstSample* sample, GstClockTime captured) {
                if (auto f = feed.lock())
                    f->push(sample, captured);
            });
    }
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
        !error_) {
        // The element's own ERROR message, if any, follows on the bus; this one is the fallback.
        const MVError e = RecordingBranches::setupError(QStringLiteral("pipeline refused to play"));
        QMetaObject::invokeMethod(
            this, [this, e] { fail(e); }, Qt::QueuedConnection);
    }
}

std::optional<double> RecordingPipeline::position() const {
    if (phase_ != Phase::recording)
        return std::nullopt;
    const auto at = timeline_->position(runningNow());
    if (!at)
        return std::nullopt;
    return double(*at) / GST_SECOND;
}

std::optional<double> RecordingPipeline::recordedLength() const {
    if (phase_ != Phase::recording)
        return std::nullopt;
    return double(timeline_->length(runningNow())) / GST_SECOND;
}

void RecordingPipeline::pause() {
    timeline_->pause(runningNow());
}

void RecordingPipeline::resume() {
    timeline_->resume(runningNow());
    // A static screen sends its picture only twice a second: the resumed part starts with the
    // picture of now, not with one from before the pause.
    if (const ElementHandle& source = branches_->displaySource())
        g_signal_emit_by_name(source.get(), "push-frame");
}

void RecordingPipeline::finish(int timeoutMs) {
    if (phase_ >= Phase::finishing)
        return;
    beginFinishing();
    if (!hasPlayed()) {
        // Nothing was recorded: there is no stream to end.
        QMetaObject::invokeMethod(
            this, [this] { shutDown(); }, Qt::QueuedConnection);
        return;
    }
    const GstClockTime end = runningNow();
    timeline_->end(end);
    for (auto& f : files_)
        f->setEnd(timeline_->length(end));
    // The display's next frame ends its stream, also on a static screen.
    if (const ElementHandle& source = branches_->displaySource())
        g_signal_emit_by_name(source.get(), "push-frame");
    // Each stream ends with its first buffer from after the end. The camera's may not come (a
    // camera that stopped delivering), so its source is ended soon anyway.
    if (ElementHandle source = branches_->cameraSource()) {
        QTimer::singleShot(cameraEndWaitMs, this,
                           [source] { gst_app_src_end_of_stream(GST_APP_SRC(source.get())); });
    }
    finishTimer_.start(timeoutMs);
    fileClosed();
}

void RecordingPipeline::finishNow() {
    if (phase_ == Phase::finished)
        return;
    beginFinishing();
    if (hasPlayed()) {
        const GstClockTime end = runningNow();
        timeline_->end(end);
        for (auto& f : files_)
            f->setEnd(timeline_->length(end));
    }
    // The pipeline is left as it is: a streaming thread may never come back (a capture stuck on
    // a display connection that broke), and waiting for it would keep the files from closing.
    // The pipeline stops when this object goes.
    shutDown(false);
}

void RecordingPipeline::beginFinishing() {
    if (phase_ >= Phase::finishing)
        return;
    endedIn_ = phase_;
    phase_ = Phase::finishing;
}

bool RecordingPipeline::hasPlayed() const {
    return (phase_ >= Phase::finishing ? endedIn_ : phase_) >= Phase::playing;
}

bool RecordingPipeline::isStarted() const {
    return (phase_ >= Phase::finishing ? endedIn_ : phase_) == Phase::recording;
}

void RecordingPipeline::abandonUnopenedFiles() {
    for (auto& f : files_)
        f->abandonIfUnopened();
}

void RecordingPipeline::cameraEnded() {
    if (const auto& feed = branches_->cameraFeed())
        feed->close();
}

quint64 RecordingPipeline::droppedFrames() const {
    guint64 late = 0;
    if (const ElementHandle& source = branches_->displaySource())
        g_object_get(source.get(), "dropped-frames", &late, nullptr);
    return late + branches_->queueDrops();
}

QStringList RecordingPipeline::files() const {
    QStringList names;
    for (const auto& f : files_)
        names << f->name();
    return names;
}

QStringList RecordingPipeline::incompleteFiles() const {
    QStringList names;
    for (const auto& f : files_)
        if (!f->isComplete())
            names << f->name();
    return names;
}

const QJsonObject& RecordingPipeline::encoders() const {
    return branches_->encoders();
}

void RecordingPipeline::dumpGraph(const char* reason) const {
    GstSupport::dumpGraph(pipeline_.get(), reason);
}

MVError RecordingPipeline::errorFor(GstMessage* message) const {
    const GstSupport::Message m = GstSupport::parse(message);
    const auto error = [&](MVError::Code code, QString text) {
        return MVError(code, std::move(text), m.detail());
    };
    if (m.source.startsWith(u"camera-"))
        return error(MVError::Code::deviceFailed,
                     tr("The camera “%1” stopped working.").arg(config_.webcam->cameraName));
    if (m.source.startsWith(u"microphone-source"))
        return error(
            MVError::Code::deviceFailed,
            tr("The microphone “%1” stopped working.").arg(config_.webcam->microphoneName));
    // The display source's stream ended (only the portal's has an end of its own): the screen
    // is no longer shared.
    const QString displayName =
        config_.display ? config_.display->capture->displayName() : QString();
    if (m.source == u"display-source" && m.domain == GST_RESOURCE_ERROR &&
        m.code == GST_RESOURCE_ERROR_NOT_FOUND)
        return error(MVError::Code::deviceVanished,
                     tr("The screen “%1” is no longer shared.").arg(displayName));
    if (m.source == u"display-source")
        return error(MVError::Code::pipelineFailed,
                     tr("The display “%1” could not be recorded.").arg(displayName));
    return error(MVError::Code::pipelineFailed, tr("The recording failed."));
}

void RecordingPipeline::fail(const MVError& error) {
    qCWarning(lcRecording).noquote() << "recording error:" << error.debugDescription();
    if (error_)
        return;
    error_ = error;
    emit failed(error);
}

void RecordingPipeline::handleMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        GstSupport::dumpGraph(pipeline_.get(), "mivolt-error");
        fail(errorFor(message));
        break;
    case GST_MESSAGE_WARNING:
        qCWarning(lcRecording).noquote() << "warning:" << GstSupport::parse(message).detail();
        break;
    default:
        break;
    }
}

void RecordingPipeline::fileClosed() {
    if (phase_ != Phase::finishing)
        return;
    for (const auto& f : files_)
        if (!f->isClosed())
            return;
    shutDown();
}

void RecordingPipeline::shutDown(bool stopPipeline) {
    if (phase_ == Phase::finished)
        return;
    beginFinishing();
    phase_ = Phase::finished;
    finishTimer_.stop();
    if (const auto& feed = branches_->cameraFeed())
        feed->close();
    if (cameraToken_ >= 0 && config_.webcam && config_.webcam->camera) {
        config_.webcam->camera->removeConsumer(cameraToken_);
        cameraToken_ = -1;
    }
    // Files whose streams did not end are closed with what they have; the streaming threads
    // then find them closed.
    for (auto& f : files_)
        f->close();
    if (stopPipeline) {
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        if (config_.webcam)
            config_.webcam->camera.reset();
    }
    QMetaObject::invokeMethod(
        this, [this] { emit finished(); }, Qt::QueuedConnection);
}
