#include "engine/recorder/RecordingPipeline.h"
#include "engine/recorder/EncoderProfile.h"

#include "Platform/MainThread.h"
#include "Platform/Translator.h"
#include "engine/bundle/BundleDirectory.h"
#include "engine/bundle/MediaFile.h"
#include "engine/devices/CameraCapture.h"
#include "engine/devices/CameraFeed.h"
#include "engine/display/DisplayCapture.h"
#include "engine/display/DisplayElements.h"
#include "engine/display/x11/XDisplaySource.h" // forceKeyFramesEvery
#include "engine/gst/BusWatch.h"
#include "engine/gst/GstSupport.h"
#include "engine/gst/Logging.h"
#include "engine/gst/WorkerThread.h"
#include "engine/timing/AudioCaptureTimes.h"
#include "engine/timing/RecordingTimeline.h"
#include "engine/timing/StreamTiming.h"

#include <QCoreApplication>
#include <QPointer>
#include <gst/app/gstappsrc.h>

#include <memory>

namespace {

constexpr int frameRate = 30;
// The AAC encoder's delay, in samples, that every AAC-LC encoder puts before the first input
// sample; the file's edit list cuts it.
constexpr unsigned aacPriming = 1024;
// How long the camera's last frames may take to come through its capture after the end.
constexpr int cameraEndWaitMs = 250;

constexpr Translator tr("MVRecorder");

MVError setupError(QString detail) {
    return MVError(MVError::Code::pipelineFailed, tr("The recording could not be set up."),
                   std::move(detail));
}

void configureQueue(GstElement* queue) {
    // Whole frames are large: bound the queue by time only.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 guint64(GST_SECOND), nullptr);
}

// MP4 wants H.264 as length-prefixed access units with the parameter sets in the caps.
void configureParser(GstElement* capsAfterParse) {
    GstSupport::setCaps(capsAfterParse, "video/x-h264,stream-format=avc,alignment=au");
}

const char* aacEncoderFactory() {
    for (const char* name : {"avenc_aac", "voaacenc", "fdkaacenc"})
        if (GstElementFactory* f = gst_element_factory_find(name)) {
            gst_object_unref(f);
            return name;
        }
    return "avenc_aac";
}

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
    if (config_.display)
        branches.push_back(displayBranch(*config_.display, config_.allowFrameReordering));
    if (config_.webcam) {
        MediaFile& file = addFile(config_.webcam->file);
        if (config_.webcam->camera)
            branches.push_back(cameraBranch(file, config_.allowFrameReordering));
        if (config_.webcam->microphone)
            branches.push_back(microphoneBranch(file));
    }
    for (const ElementHandle& branch : branches)
        gst_bin_add(GST_BIN(pipeline_.get()), branch.get());
    // READY opens the devices that can be opened early, so failures show up before start.
    if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        // The element that failed said why on the bus, which nobody watches yet.
        const BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline_.get()));
        const std::unique_ptr<GstMessage, decltype(&gst_message_unref)> said(
            gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR), &gst_message_unref);
        MVError e = setupError(QStringLiteral("pipeline did not get ready"));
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
    if (displaySource_ && config_.display->excludesCurrentProcess) {
        gboolean possible = FALSE;
        g_object_get(displaySource_.get(), "exclusion-possible", &possible, nullptr);
        excludesWindows_ = possible;
    }
}

RecordingPipeline::~RecordingPipeline() {
    busWatch_.reset();
    if (cameraFeed_)
        cameraFeed_->close();
    if (cameraToken_ >= 0 && config_.webcam && config_.webcam->camera)
        config_.webcam->camera->removeConsumer(cameraToken_);
    // The streaming threads are joined here; the probes and files they use go after.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

// A new element in `bin` (a branch's).
ElementHandle RecordingPipeline::add(GstElement* bin, const char* factory, const char* name) {
    ElementHandle handle =
        GstSupport::make(factory, name, tr("The recording could not be set up."));
    gst_bin_add(GST_BIN(bin), handle.get());
    return handle;
}

// A branch's bin, named after the stream; each branch ends in its own appsink, so no pad leaves
// a bin.
ElementHandle RecordingPipeline::newBranch(const char* name) {
    return ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(gst_bin_new(name))));
}

void RecordingPipeline::link(std::initializer_list<GstElement*> chain) {
    for (auto a = chain.begin(), b = a + 1; b != chain.end(); ++a, ++b)
        if (!gst_element_link(*a, *b))
            throw setupError(QStringLiteral("cannot link %1 to %2")
                                 .arg(QString::fromUtf8(GST_OBJECT_NAME(*a)),
                                      QString::fromUtf8(GST_OBJECT_NAME(*b))));
}

// Puts the next stream's timing probe on the source pad of `element`.
void RecordingPipeline::time(GstElement* element, StreamTiming::Kind kind) {
    timings_.push_back(std::make_unique<StreamTiming>(*timeline_, timings_.size(), kind));
    PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(element, "src"));
    timings_.back()->attach(pad.get());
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

//   <display source> display-source ! capsfilter display-rate (30 fps) [timing]
//     ! queue display-queue (two frames, leaky) ! videoconvert display-rgb (BGRx)
//     ! mivoltrgbtonv12 display-convert ! capsfilter display-format (NV12, BT.709)
//     ! queue display-encode-queue (six frames) ! x264enc display-encoder
//     ! h264parse display-parse ! capsfilter display-parsed ! appsink display-out
//                                                                      -> display.mp4
// Each element is set up where it is made, with the reason for its settings: longer than a
// screen, but one chain read from top to bottom.
ElementHandle RecordingPipeline::displayBranch(const Display& display, bool allowFrameReordering) {
    // 4:2:0 needs even sizes.
    const int width = display.capture->region().width() & ~1;
    const int height = display.capture->region().height() & ~1;
    if (width <= 0 || height <= 0)
        throw setupError(QStringLiteral("empty display region"));

    registerDisplayElements();
    ElementHandle bin = newBranch("display");
    displaySource_ = display.capture->makeSource(display.excludesCurrentProcess);
    gst_bin_add(GST_BIN(bin.get()), displaySource_.get());
    // Until the recording's start is settled (the latest of the streams' first captures), every
    // frame goes out: the frames before it are cut, and with unchanged frames skipped the next
    // one could come half a second after the start, leaving the file's first picture late.
    gst_pad_add_probe(
        PadHandle::adopt(gst_element_get_static_pad(displaySource_.get(), "src")).get(),
        GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo*, gpointer timeline) {
            if (static_cast<RecordingTimeline*>(timeline)->start())
                return GST_PAD_PROBE_REMOVE;
            g_signal_emit_by_name(GST_PAD_PARENT(pad), "push-frame");
            return GST_PAD_PROBE_OK;
        },
        timeline_.get(), nullptr);
    ElementHandle rate = add(bin.get(), "capsfilter", "display-rate");
    GstSupport::setCaps(rate.get(), "video/x-raw,framerate=30/1");
    // Raw frames are large (33 MB at 4K): two of them wait at most, and a frame the conversion
    // cannot take in time is dropped and counted, never queued up.
    ElementHandle queue = add(bin.get(), "queue", "display-queue");
    g_object_set(queue.get(), "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time",
                 guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(queue.get()), "leaky", "downstream");
    g_signal_connect(queue.get(), "overrun", G_CALLBACK(+[](GstElement*, gpointer drops) {
                         ++*static_cast<std::atomic<quint64>*>(drops);
                     }),
                     &queueDrops_);
    // Only a display of another pixel layout than BGRx needs videoconvert; for the usual one it
    // passes frames through untouched.
    ElementHandle rgb = add(bin.get(), "videoconvert", "display-rgb");
    // RGB to YUV in one vectorised pass: a third of videoconvert's cost for the same picture.
    ElementHandle convert = add(bin.get(), "mivoltrgbtonv12", "display-convert");
    ElementHandle format = add(bin.get(), "capsfilter", "display-format");
    // Tagged as BT.709, the primaries and transfer of sRGB. NV12 is x264's own layout, so the
    // encoder takes the frames without another conversion.
    GstSupport::setCaps(format.get(), "video/x-raw,format=NV12,colorimetry=bt709");
    // Converted frames wait for the encoder, so conversion and encoding run side by side. The
    // encoder's first 4K frame takes four frame times (measured: 124 ms), more on a busy
    // machine: with one place here a frame was lost at the start of every 4K recording, with
    // three now and then four. Six take that in (12 MB each at 4K, filled only while the
    // encoder is behind).
    ElementHandle encodeQueue = add(bin.get(), "queue", "display-encode-queue");
    g_object_set(encodeQueue.get(), "max-size-buffers", 6u, "max-size-bytes", 0u, "max-size-time",
                 guint64(0), nullptr);
    ElementHandle encoder = add(bin.get(), "x264enc", "display-encoder");
    const EncoderProfile& profile = EncoderProfile::forDisplay(width, height);
    profile.apply(encoder.get(), allowFrameReordering);
    encoders_.insert(display.file, profile.toJson());
    // Fragments start at key frames: by time, so that a static screen keeps their cadence.
    forceKeyFramesEvery(
        PadHandle::adopt(gst_element_get_static_pad(encodeQueue.get(), "src")).get(),
        GST_SECOND * profile.keyFrameFrames / frameRate, GST_SECOND / frameRate);
    ElementHandle parse = add(bin.get(), "h264parse", "display-parse");
    ElementHandle parsed = add(bin.get(), "capsfilter", "display-parsed");
    configureParser(parsed.get());
    ElementHandle out = add(bin.get(), "appsink", "display-out");
    addFile(display.file).addTrack(out.get(), MediaFile::Codec::h264, 0, true);

    link({displaySource_.get(), rate.get(), queue.get(), rgb.get(), convert.get(), format.get(),
          encodeQueue.get(), encoder.get(), parse.get(), parsed.get(), out.get()});
    time(rate.get(), StreamTiming::Kind::video);
    return bin;
}

//   appsrc camera-source (frames of the shared CameraCapture) [timing] ! queue camera-queue
//     ! videoconvert camera-convert ! capsfilter camera-format (I420) ! x264enc camera-encoder
//     ! h264parse camera-parse ! capsfilter camera-parsed ! appsink camera-out
//                                                                      -> webcam.mp4, track 1
ElementHandle RecordingPipeline::cameraBranch(MediaFile& file, bool allowFrameReordering) {
    ElementHandle bin = newBranch("camera");
    cameraSource_ = add(bin.get(), "appsrc", "camera-source");
    g_object_set(cameraSource_.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "block", FALSE,
                 "max-buffers", guint64(8), nullptr);
    gst_util_set_object_arg(G_OBJECT(cameraSource_.get()), "leaky-type", "downstream");
    ElementHandle queue = add(bin.get(), "queue", "camera-queue");
    configureQueue(queue.get());
    ElementHandle convert = add(bin.get(), "videoconvert", "camera-convert");
    ElementHandle format = add(bin.get(), "capsfilter", "camera-format");
    GstSupport::setCaps(format.get(), "video/x-raw,format=I420");
    ElementHandle encoder = add(bin.get(), "x264enc", "camera-encoder");
    // The test camera and the usual webcams deliver 1280x720.
    const EncoderProfile& profile = EncoderProfile::forCamera(1280, 720);
    profile.apply(encoder.get(), allowFrameReordering);
    encoders_.insert(file.name(), profile.toJson());
    ElementHandle parse = add(bin.get(), "h264parse", "camera-parse");
    ElementHandle parsed = add(bin.get(), "capsfilter", "camera-parsed");
    configureParser(parsed.get());
    ElementHandle out = add(bin.get(), "appsink", "camera-out");
    file.addTrack(out.get(), MediaFile::Codec::h264);
    link({cameraSource_.get(), queue.get(), convert.get(), format.get(), encoder.get(), parse.get(),
          parsed.get(), out.get()});
    time(cameraSource_.get(), StreamTiming::Kind::video);
    cameraFeed_ = std::make_shared<CameraFeed>(cameraSource_);
    return bin;
}

//   <microphone> microphone-source ! audioconvert microphone-convert
//     ! audioresample microphone-resample ! capsfilter microphone-format (F32, 48 kHz stereo)
//     [timing] ! queue microphone-queue ! audioconvert microphone-encode-convert
//     ! <AAC encoder> microphone-encoder ! aacparse microphone-parse ! appsink microphone-out
//                                                                      -> webcam.mp4, track 2
ElementHandle RecordingPipeline::microphoneBranch(MediaFile& file) {
    ElementHandle bin = newBranch("microphone");
    GstElement* source = config_.webcam->microphone.get();
    gst_object_set_name(GST_OBJECT(source), "microphone-source");
    // An audio server's source counts samples from its first read and resyncs with the clock
    // only in steps of tens of milliseconds; stamped with their capture times, its buffers say
    // where they belong, and the stream's timing keeps the samples in step.
    stampAudioCaptureTimes(source);
    gst_bin_add(GST_BIN(bin.get()), source);
    ElementHandle convert = add(bin.get(), "audioconvert", "microphone-convert");
    ElementHandle resample = add(bin.get(), "audioresample", "microphone-resample");
    ElementHandle format = add(bin.get(), "capsfilter", "microphone-format");
    GstSupport::setCaps(format.get(),
                        "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2");
    ElementHandle queue = add(bin.get(), "queue", "microphone-queue");
    ElementHandle encodeConvert = add(bin.get(), "audioconvert", "microphone-encode-convert");
    ElementHandle encoder = add(bin.get(), aacEncoderFactory(), "microphone-encoder");
    ElementHandle parse = add(bin.get(), "aacparse", "microphone-parse");
    ElementHandle out = add(bin.get(), "appsink", "microphone-out");
    file.addTrack(out.get(), MediaFile::Codec::aac, aacPriming);
    link({source, convert.get(), resample.get(), format.get(), queue.get(), encodeConvert.get(),
          encoder.get(), parse.get(), out.get()});
    time(format.get(), StreamTiming::Kind::audio);
    return bin;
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
    if (cameraFeed_) {
        cameraFeed_->setBaseTime(baseTime_);
        std::weak_ptr<CameraFeed> feed = cameraFeed_;
        cameraToken_ = config_.webcam->camera->addConsumer(
            CameraCapture::Purpose::encoding, [feed](GstSample* sample, GstClockTime captured) {
                if (auto f = feed.lock())
                    f->push(sample, captured);
            });
    }
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
        !error_) {
        // The element's own ERROR message, if any, follows on the bus; this one is the fallback.
        const MVError e = setupError(QStringLiteral("pipeline refused to play"));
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
    if (displaySource_)
        g_signal_emit_by_name(displaySource_.get(), "push-frame");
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
    if (displaySource_)
        g_signal_emit_by_name(displaySource_.get(), "push-frame");
    // Each stream ends with its first buffer from after the end. The camera's may not come (a
    // camera that stopped delivering), so its source is ended soon anyway.
    if (cameraSource_) {
        ElementHandle source = cameraSource_;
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
    if (cameraFeed_)
        cameraFeed_->close();
}

quint64 RecordingPipeline::droppedFrames() const {
    guint64 late = 0;
    if (displaySource_)
        g_object_get(displaySource_.get(), "dropped-frames", &late, nullptr);
    return late + queueDrops_;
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
    if (cameraFeed_)
        cameraFeed_->close();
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
