#include "engine/RecordingPipeline.h"

#include "engine/BusWatch.h"
#include "engine/CameraCapture.h"
#include "engine/CameraFeed.h"
#include "engine/CommonStart.h"
#include "engine/PipelineError.h"
#include "engine/RgbToNv12.h"

#include <QCoreApplication>
#include <QDebug>
#include <gst/app/gstappsrc.h>

namespace {

constexpr int frameRate = 30;
// A fragment starts at a key frame: two a second keep the loss of a killed recording under
// a second.
constexpr int keyFrameInterval = frameRate / 2;
constexpr const char* sinkEosMessage = "mivolt-sink-eos";
int detachedPipelines = 0; // main thread
constexpr int cameraEndWaitMs = 250;

MVError setupError(QString detail) {
    return MVError(MVError::Code::pipelineFailed,
                   QCoreApplication::translate("MVRecorder", "The recording could not be set up."),
                   std::move(detail));
}

void setCaps(GstElement* capsfilter, const char* description) {
    std::unique_ptr<GstCaps, GstCapsDeleter> caps(gst_caps_from_string(description));
    g_object_set(capsfilter, "caps", caps.get(), nullptr);
}

void configureEncoder(GstElement* encoder, bool allowFrameReordering, int threads) {
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    g_object_set(encoder, "key-int-max", keyFrameInterval, "threads", threads, nullptr);
    if (!allowFrameReordering)
        g_object_set(encoder, "bframes", 0, nullptr);
}

// Each fragment goes to the file as it is made, not into a stdio buffer a crash would lose.
void configureSink(GstElement* sink, const QString& path) {
    g_object_set(sink, "location", path.toUtf8().constData(), nullptr);
    gst_util_set_object_arg(G_OBJECT(sink), "buffer-mode", "unbuffered");
}

void configureMuxer(GstElement* mux) {
    g_object_set(mux, "fragment-duration", 500u, nullptr);
    gst_util_set_object_arg(G_OBJECT(mux), "fragment-mode", "first-moov-then-finalise");
}

const char* aacEncoderFactory() {
    for (const char* name : {"avenc_aac", "voaacenc", "fdkaacenc"})
        if (GstElementFactory* f = gst_element_factory_find(name)) {
            gst_object_unref(f);
            return name;
        }
    return "avenc_aac";
}

GstPadProbeReturn onSinkEvent(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
        GstElement* sink = GST_PAD_PARENT(pad);
        gst_element_post_message(
            sink,
            gst_message_new_application(GST_OBJECT(sink), gst_structure_new_empty(sinkEosMessage)));
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

RecordingPipeline::RecordingPipeline(Config config)
    : config_(std::move(config))
    , commonStart_(std::make_unique<CommonStart>())
    , pipeline_(
          ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("recording"))))) {
    // The system clock, not an audio server's: it runs on steadily through pauses, and camera
    // frames are stamped against it from another pipeline's thread.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), clock);
    gst_object_unref(clock);
    if (config_.display)
        buildDisplay(*config_.display, config_.allowFrameReordering);
    if (config_.webcam)
        buildWebcam(*config_.webcam, config_.allowFrameReordering);
    BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline_.get()));
    busWatch_ = std::make_unique<BusWatch>(bus.get(), [this](GstMessage* m) { handleMessage(m); });
    finishTimer_.setSingleShot(true);
    connect(&finishTimer_, &QTimer::timeout, this, [this] {
        qWarning("Recording: streams did not end in time; closing the files as they are");
        shutDown();
    });

    // READY opens the devices that can be opened early, so failures show up before start.
    if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        MVError e = error_ ? *error_ : setupError(QStringLiteral("pipeline did not get ready"));
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        throw e;
    }
}

RecordingPipeline::~RecordingPipeline() {
    busWatch_.reset();
    if (cameraFeed_)
        cameraFeed_->close();
    if (cameraToken_ >= 0 && config_.webcam && config_.webcam->camera)
        config_.webcam->camera->removeConsumer(cameraToken_);
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

ElementHandle RecordingPipeline::add(const char* factory, const char* name) {
    GstElement* e = gst_element_factory_make(factory, name);
    if (!e)
        throw setupError(QStringLiteral("GStreamer element \"%1\" is not installed")
                             .arg(QString::fromUtf8(factory)));
    auto handle = ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(e)));
    gst_bin_add(GST_BIN(pipeline_.get()), handle.get());
    return handle;
}

void RecordingPipeline::link(std::initializer_list<GstElement*> chain) {
    for (auto a = chain.begin(), b = a + 1; b != chain.end(); ++a, ++b)
        if (!gst_element_link(*a, *b))
            throw setupError(QStringLiteral("cannot link %1 to %2")
                                 .arg(QString::fromUtf8(GST_OBJECT_NAME(*a)),
                                      QString::fromUtf8(GST_OBJECT_NAME(*b))));
}

void RecordingPipeline::watchSink(GstElement* sink) {
    PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &onSinkEvent, nullptr,
                      nullptr);
    sinks_.insert(QString::fromUtf8(GST_OBJECT_NAME(sink)));
}

void RecordingPipeline::alignStart(GstElement* queue) {
    PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(queue, "src"));
    commonStart_->attach(pad.get());
}

void RecordingPipeline::buildDisplay(const Display& display, bool allowFrameReordering) {
    // 4:2:0 needs even sizes.
    const int width = display.region.width() & ~1;
    const int height = display.region.height() & ~1;
    if (width <= 0 || height <= 0)
        throw setupError(QStringLiteral("empty display region"));

    ElementHandle source = add("ximagesrc", "display-source");
    g_object_set(source.get(), "startx", guint(display.region.x()), "starty",
                 guint(display.region.y()), "endx", guint(display.region.x() + width - 1), "endy",
                 guint(display.region.y() + height - 1), "show-pointer", display.showsCursor,
                 "use-damage", FALSE, nullptr);
    ElementHandle rate = add("capsfilter", "display-rate");
    setCaps(rate.get(), "video/x-raw,framerate=30/1");
    ElementHandle queue = add("queue", "display-queue");
    // Whole frames are large: bound the queue by time only.
    g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 guint64(GST_SECOND), nullptr);
    // Only a display of another pixel layout than BGRx needs videoconvert; for the usual one it
    // passes frames through untouched.
    ElementHandle rgb = add("videoconvert", "display-rgb");
    // RGB to YUV in one vectorised pass: a third of videoconvert's cost for the same picture.
    registerRgbToNv12();
    ElementHandle convert = add("mivoltrgbtonv12", "display-convert");
    ElementHandle format = add("capsfilter", "display-format");
    // Tagged as BT.709, the primaries and transfer of sRGB. NV12 is x264's own layout, so the
    // encoder takes the frames without another conversion.
    setCaps(format.get(), "video/x-raw,format=NV12,colorimetry=bt709");
    ElementHandle encoder = add("x264enc", "display-encoder");
    configureEncoder(encoder.get(), allowFrameReordering, 2);
    ElementHandle parse = add("h264parse", "display-parse");
    ElementHandle mux = add("mp4mux", "display-mux");
    configureMuxer(mux.get());
    ElementHandle sink = add("filesink", "display-sink");
    configureSink(sink.get(), display.path);

    link({source.get(), rate.get(), queue.get(), rgb.get(), convert.get(), format.get(),
          encoder.get(), parse.get(), mux.get(), sink.get()});
    alignStart(queue.get());
    watchSink(sink.get());
}

void RecordingPipeline::buildWebcam(const Webcam& webcam, bool allowFrameReordering) {
    ElementHandle mux = add("mp4mux", "webcam-mux");
    configureMuxer(mux.get());
    ElementHandle sink = add("filesink", "webcam-sink");
    configureSink(sink.get(), webcam.path);
    link({mux.get(), sink.get()});
    watchSink(sink.get());

    if (webcam.camera) {
        cameraSource_ = add("appsrc", "camera-source");
        g_object_set(cameraSource_.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "block",
                     FALSE, "max-buffers", guint64(8), nullptr);
        gst_util_set_object_arg(G_OBJECT(cameraSource_.get()), "leaky-type", "downstream");
        ElementHandle queue = add("queue", "camera-queue");
        g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                     guint64(GST_SECOND), nullptr);
        ElementHandle convert = add("videoconvert", "camera-convert");
        ElementHandle format = add("capsfilter", "camera-format");
        setCaps(format.get(), "video/x-raw,format=I420");
        ElementHandle encoder = add("x264enc", "camera-encoder");
        configureEncoder(encoder.get(), allowFrameReordering, 1);
        ElementHandle parse = add("h264parse", "camera-parse");
        link({cameraSource_.get(), queue.get(), convert.get(), format.get(), encoder.get(),
              parse.get(), mux.get()});
        alignStart(queue.get());
        cameraFeed_ = std::make_shared<CameraFeed>(cameraSource_);
    }

    if (webcam.microphone) {
        GstElement* source = webcam.microphone.get();
        gst_object_set_name(GST_OBJECT(source), "microphone-source");
        gst_bin_add(GST_BIN(pipeline_.get()), source);
        ElementHandle queue = add("queue", "microphone-queue");
        ElementHandle convert = add("audioconvert", "microphone-convert");
        ElementHandle resample = add("audioresample", "microphone-resample");
        ElementHandle format = add("capsfilter", "microphone-format");
        setCaps(format.get(), "audio/x-raw,rate=48000,channels=2");
        ElementHandle encoder = add(aacEncoderFactory(), "microphone-encoder");
        ElementHandle parse = add("aacparse", "microphone-parse");
        link({source, queue.get(), convert.get(), resample.get(), format.get(), encoder.get(),
              parse.get(), mux.get()});
        alignStart(queue.get());
    }
}

void RecordingPipeline::play() {
    if (cameraFeed_ && cameraToken_ < 0) {
        std::weak_ptr<CameraFeed> feed = cameraFeed_;
        cameraToken_ = config_.webcam->camera->addConsumer(CameraCapture::Purpose::encoding,
                                                           [feed](GstSample* sample) {
                                                               if (auto f = feed.lock())
                                                                   f->push(sample);
                                                           });
    }
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
        !error_) {
        // The element's own ERROR message, if any, follows on the bus; this one is the fallback.
        MVError e = setupError(QStringLiteral("pipeline refused to play"));
        error_ = e;
        QMetaObject::invokeMethod(
            this, [this, e] { emit failed(e); }, Qt::QueuedConnection);
    }
}

std::optional<double> RecordingPipeline::runningTime() const {
    if (!playing_ || paused_ || finished_)
        return std::nullopt;
    GstClock* clock = gst_element_get_clock(pipeline_.get());
    if (!clock)
        return std::nullopt;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(pipeline_.get());
    const GstClockTime start = commonStart_->startTime();
    if (!GST_CLOCK_TIME_IS_VALID(start) || now < base + start)
        return std::nullopt;
    return double(now - base - start) / GST_SECOND;
}

void RecordingPipeline::pause() {
    paused_ = true;
    if (cameraFeed_)
        cameraFeed_->setPaused(true);
    gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
}

void RecordingPipeline::resume() {
    // The pipeline gives itself a new base time here, so the running time resumes where it
    // stopped; camera frames are stamped against it only from now on.
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    if (cameraFeed_)
        cameraFeed_->setPaused(false);
    paused_ = false;
}

void RecordingPipeline::finish(int timeoutMs, bool skipWebcam) {
    if (finishing_ || finished_)
        return;
    finishing_ = true;
    if (!playing_) {
        // Nothing was recorded: there is no stream to end.
        QMetaObject::invokeMethod(
            this, [this] { shutDown(); }, Qt::QueuedConnection);
        return;
    }
    if (GST_STATE_TARGET(pipeline_.get()) != GST_STATE_PLAYING) {
        // Live sources deliver no end of stream while paused.
        if (cameraFeed_)
            cameraFeed_->setPaused(true);
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    }

    awaitedSinks_.clear();
    if (config_.display)
        awaitedSinks_.insert(QStringLiteral("display-sink"));
    if (config_.webcam && !skipWebcam)
        awaitedSinks_.insert(QStringLiteral("webcam-sink"));

    auto endSource = [](GstElement* source) {
        if (source)
            gst_element_send_event(source, gst_event_new_eos());
    };
    if (config_.display) {
        ElementHandle source =
            ElementHandle::adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "display-source"));
        endSource(source.get());
    }
    if (config_.webcam && !skipWebcam) {
        if (cameraFeed_) {
            // The camera's frames come late through its own capture: end with the first one
            // from after this moment, or soon anyway.
            if (GstClock* clock = gst_element_get_clock(pipeline_.get())) {
                const GstClockTime now = gst_clock_get_time(clock);
                gst_object_unref(clock);
                const GstClockTime base = gst_element_get_base_time(pipeline_.get());
                if (now > base)
                    cameraFeed_->endAt(now - base);
            }
            std::weak_ptr<CameraFeed> feed = cameraFeed_;
            QTimer::singleShot(cameraEndWaitMs, this, [feed] {
                if (auto f = feed.lock())
                    f->end();
            });
        }
        endSource(config_.webcam->microphone.get());
    }
    finishTimer_.start(timeoutMs);
    checkFinished();
}

void RecordingPipeline::finishDetached(std::shared_ptr<RecordingPipeline> pipeline) {
    if (!pipeline || pipeline->finished_)
        return;
    RecordingPipeline* p = pipeline.get();
    p->keepAlive_ = std::move(pipeline);
    ++detachedPipelines;
    p->finish(5000);
}

int RecordingPipeline::detachedCount() {
    return detachedPipelines;
}

void RecordingPipeline::postCameraError(const QString& message) {
    if (!cameraSource_)
        return;
    if (cameraFeed_)
        cameraFeed_->close();
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                        message.toUtf8().constData());
    gst_element_post_message(cameraSource_.get(),
                             gst_message_new_error(GST_OBJECT(cameraSource_.get()), error,
                                                   "the camera delivers no more frames"));
    g_error_free(error);
}

MVError RecordingPipeline::errorFor(GstMessage* message) const {
    const QString element = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    GError* raw = nullptr;
    gst_message_parse_error(message, &raw, nullptr);
    std::unique_ptr<GError, GErrorDeleter> gerror(raw);
    const bool resource = gerror && gerror->domain == GST_RESOURCE_ERROR;

    if (element.startsWith(u"camera-source"))
        return pipelineErrorFromMessage(
            message, MVError::Code::deviceFailed,
            QCoreApplication::translate("MVRecorder", "The camera “%1” stopped working.")
                .arg(config_.webcam->cameraName));
    if (element.startsWith(u"microphone-source"))
        return pipelineErrorFromMessage(
            message, MVError::Code::deviceFailed,
            QCoreApplication::translate("MVRecorder", "The microphone “%1” stopped working.")
                .arg(config_.webcam->microphoneName));
    if (element == u"display-source")
        return pipelineErrorFromMessage(
            message, MVError::Code::pipelineFailed,
            QCoreApplication::translate("MVRecorder", "The display “%1” could not be recorded.")
                .arg(config_.display->name));
    if (element.endsWith(u"-sink") && resource)
        return pipelineErrorFromMessage(
            message, MVError::Code::fileSystem,
            QCoreApplication::translate("MVRecorder", "The recording could not be saved."));
    return pipelineErrorFromMessage(
        message, MVError::Code::pipelineFailed,
        QCoreApplication::translate("MVRecorder", "The recording failed."));
}

void RecordingPipeline::handleMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        dumpPipelineGraph(pipeline_.get(), "mivolt-error");
        MVError e = errorFor(message);
        qWarning().noquote() << "Recording error:" << e.debugDescription();
        if (error_)
            break;
        error_ = e;
        QMetaObject::invokeMethod(
            this, [this, e] { emit failed(e); }, Qt::QueuedConnection);
        break;
    }
    case GST_MESSAGE_WARNING: {
        GError* raw = nullptr;
        gst_message_parse_warning(message, &raw, nullptr);
        std::unique_ptr<GError, GErrorDeleter> w(raw);
        qWarning("Recording warning from %s: %s", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                 w ? w->message : "");
        break;
    }
    case GST_MESSAGE_APPLICATION:
        if (gst_message_has_name(message, sinkEosMessage)) {
            finishedSinks_.insert(QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))));
            checkFinished();
        }
        break;
    case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_.get()) && !playing_) {
            GstState newState = GST_STATE_NULL;
            gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
            if (newState == GST_STATE_PLAYING) {
                playing_ = true;
                QMetaObject::invokeMethod(
                    this, [this] { emit playing(); }, Qt::QueuedConnection);
            }
        }
        break;
    default:
        break;
    }
}

void RecordingPipeline::checkFinished() {
    if (!finishing_ || finished_)
        return;
    for (const QString& sink : std::as_const(awaitedSinks_))
        if (!finishedSinks_.contains(sink))
            return;
    shutDown();
}

void RecordingPipeline::shutDown() {
    if (finished_)
        return;
    finished_ = true;
    finishTimer_.stop();
    if (cameraFeed_)
        cameraFeed_->close();
    if (cameraToken_ >= 0 && config_.webcam && config_.webcam->camera) {
        config_.webcam->camera->removeConsumer(cameraToken_);
        cameraToken_ = -1;
    }
    // After the end of stream the streaming threads are idle, so this returns at once.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    if (config_.webcam)
        config_.webcam->camera.reset();
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit finished();
            if (keepAlive_)
                QTimer::singleShot(0, [self = std::move(keepAlive_)]() mutable {
                    self.reset();
                    --detachedPipelines;
                });
        },
        Qt::QueuedConnection);
}
