#include "engine/devices/CameraCapture.h"

#include "engine/gst/BusWatch.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/gst/GstHandle.h"
#include "engine/gst/GstSupport.h"

#include <QFile>
#include <QHash>
#include <QPointer>

#include <gst/app/gstappsink.h>

#include <unistd.h>

#include <mutex>
#include <vector>

// The capture pipeline, one per open camera:
//
//   source ! tee ─┬─ valve ! queue ! videoscale ! videoconvert ! RGBA in 400x400 ! appsink
//                 └─ valve ! queue ! videoconvert ! I420, camera's size         ! appsink
//
// The first branch feeds previews, the second encoders.
// A branch's valve is open only while the branch has consumers, so no frame is converted for
// nobody. The preview sink keeps only the latest frame (drop, max-buffers=1); the encoding sink
// keeps every frame.

namespace {

QHash<QString, std::weak_ptr<CameraCapture>>& openCaptures() {
    static QHash<QString, std::weak_ptr<CameraCapture>> captures;
    return captures;
}

MVError errorFromMessage(GstMessage* message) {
    const GstSupport::Message m = GstSupport::parse(message);
    const QString debug = m.detail();
    if (m.domain == GST_RESOURCE_ERROR) {
        switch (m.code) {
        case GST_RESOURCE_ERROR_BUSY:
            return MVError(MVError::Code::deviceFailed,
                           CameraCapture::tr("The camera is in use by another application."),
                           debug);
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return MVError(MVError::Code::sourceNotFound,
                           CameraCapture::tr("The camera is not connected."), debug);
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return MVError(MVError::Code::permissionDenied,
                           CameraCapture::tr("This application may not use the camera."), debug);
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            if (debug.contains(QLatin1String("Permission denied")))
                return MVError(MVError::Code::permissionDenied,
                               CameraCapture::tr("This application may not use the camera."),
                               debug);
            break;
        default:
            break;
        }
    }
    return MVError(MVError::Code::deviceFailed, CameraCapture::tr("The camera stopped working."),
                   debug);
}

MVError vanishedError(const QString& id) {
    return MVError(MVError::Code::deviceVanished, CameraCapture::tr("The camera was disconnected."),
                   QStringLiteral("camera \"%1\" was removed").arg(id));
}

// A new element in `bin`, which holds it from then on.
GstElement* addElement(GstBin* bin, const char* factory, const char* name) {
    const ElementHandle e =
        GstSupport::make(factory, name, CameraCapture::tr("The camera could not be opened."));
    gst_bin_add(bin, e.get());
    return e.get();
}

} // namespace

struct CameraCapture::Impl {
    struct Consumer {
        int token;
        Purpose purpose;
        FrameCallback onFrame;
    };

    QString cameraId;
    ElementHandle pipeline;
    std::unique_ptr<BusWatch> watch;
    GstElement* source = nullptr;               // owned by the pipeline
    GstElement* valves[2] = {nullptr, nullptr}; // owned by the pipeline, indexed by Purpose
    QMetaObject::Connection removal;
    bool ended = false;

    // Consumers are called under this lock, so that once removeConsumer() returns its callback
    // is not running and is never called again.
    std::mutex consumersLock;
    std::vector<Consumer> consumers;
    int nextToken = 1;

    void build(CameraCapture* q) {
        ElementHandle source = DeviceRegistry::shared().createCameraSource(cameraId);
        pipeline = ElementHandle::adopt(
            GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("camera-capture"))));
        // The clock every pipeline of the SDK shares: a frame's capture time then means the
        // same in the recording's pipeline.
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline.get()), clock);
        gst_object_unref(clock);
        GstBin* bin = GST_BIN(pipeline.get());
        GstElement* src = source.get();
        gst_bin_add(bin, src);
        this->source = src;
        GstElement* tee = addElement(bin, "tee", "tee");
        if (!gst_element_link(src, tee))
            throw MVError(MVError::Code::pipelineFailed, tr("The camera could not be opened."),
                          QStringLiteral("could not link the camera source"));
        addBranch(tee, Purpose::preview, {"videoscale", "videoconvert"},
                  "video/x-raw,format=RGBA,width=[1,400],height=[1,400],pixel-aspect-ratio=1/1");
        addBranch(tee, Purpose::encoding, {"videoconvert"}, "video/x-raw,format=I420");

        BusHandle bus = BusHandle::adopt(gst_element_get_bus(pipeline.get()));
        QPointer<CameraCapture> self(q);
        watch = std::make_unique<BusWatch>(bus.get(), [self](GstMessage* m) {
            if (self)
                self->impl_->onMessage(self, m);
        });
    }

    void addBranch(GstElement* tee, Purpose purpose, std::initializer_list<const char*> converters,
                   const char* caps) {
        const bool preview = purpose == Purpose::preview;
        GstBin* bin = GST_BIN(pipeline.get());
        const QByteArray prefix = preview ? "preview-" : "encoding-";
        GstElement* queue = addElement(bin, "queue", prefix + "queue");
        GstElement* valve = addElement(bin, "valve", prefix + "valve");
        // Caps still pass a closed valve, so opening it later needs no renegotiation.
        gst_util_set_object_arg(G_OBJECT(valve), "drop-mode", "forward-sticky-events");
        g_object_set(valve, "drop", TRUE, nullptr);
        if (preview)
            gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
        g_object_set(queue, "max-size-buffers", preview ? 1u : 8u, "max-size-bytes", 0u,
                     "max-size-time", guint64(0), nullptr);
        std::vector<GstElement*> chain{valve, queue};
        for (const char* c : converters)
            chain.push_back(addElement(bin, c, prefix + c));
        GstElement* filter = addElement(bin, "capsfilter", prefix + "caps");
        GstSupport::setCaps(filter, caps);
        chain.push_back(filter);
        GstElement* sink = addElement(bin, "appsink", prefix + "sink");
        // async=false: a branch behind a closed valve never prerolls and must not hold the
        // pipeline back from PLAYING.
        g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, "max-buffers",
                     preview ? 1u : 8u, "drop", preview ? TRUE : FALSE, nullptr);
        chain.push_back(sink);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            if (!gst_element_link(chain[i], chain[i + 1]))
                throw MVError(MVError::Code::pipelineFailed, tr("The camera could not be opened."),
                              QStringLiteral("could not link the %1 branch")
                                  .arg(QString::fromLatin1(prefix)));
        if (!gst_element_link(tee, valve))
            throw MVError(MVError::Code::pipelineFailed, tr("The camera could not be opened."),
                          QStringLiteral("could not link the tee"));
        valves[int(purpose)] = valve;

        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = preview ? &Impl::onPreviewSample : &Impl::onEncodingSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    }

    static GstFlowReturn onPreviewSample(GstAppSink* sink, gpointer self) {
        return static_cast<Impl*>(self)->deliver(sink, Purpose::preview);
    }
    static GstFlowReturn onEncodingSample(GstAppSink* sink, gpointer self) {
        return static_cast<Impl*>(self)->deliver(sink, Purpose::encoding);
    }

    // Streaming thread.
    GstFlowReturn deliver(GstAppSink* sink, Purpose purpose) {
        std::unique_ptr<GstSample, GstSampleDeleter> sample(gst_app_sink_pull_sample(sink));
        if (!sample)
            return GST_FLOW_EOS;
        // The source stamps each frame with its capture time on this pipeline's running time.
        GstClockTime captured = GST_CLOCK_TIME_NONE;
        const GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        const GstSegment* segment = gst_sample_get_segment(sample.get());
        if (buffer && segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const GstClockTime running =
                gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            if (GST_CLOCK_TIME_IS_VALID(running))
                captured = running + gst_element_get_base_time(pipeline.get());
        }
        std::lock_guard lock(consumersLock);
        for (const Consumer& c : consumers)
            if (c.purpose == purpose)
                c.onFrame(sample.get(), captured);
        return GST_FLOW_OK;
    }

    // Called with consumersLock held.
    void updateValves() {
        for (Purpose p : {Purpose::preview, Purpose::encoding}) {
            const bool wanted = std::any_of(consumers.begin(), consumers.end(),
                                            [p](const Consumer& c) { return c.purpose == p; });
            if (valves[int(p)])
                g_object_set(valves[int(p)], "drop", wanted ? FALSE : TRUE, nullptr);
        }
    }

    void onMessage(CameraCapture* q, GstMessage* message) {
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || ended)
            return;
        MVError error = errorFromMessage(message);
        // An unplugged camera fails its reads before the device monitor reports it gone.
        const bool gone = !DeviceRegistry::shared().camera(cameraId) ||
                          (cameraId.startsWith(QLatin1String("/dev/")) &&
                           ::access(QFile::encodeName(cameraId).constData(), F_OK) != 0);
        end();
        if (gone)
            emit q->vanished(vanishedError(cameraId));
        else
            emit q->failed(error);
    }

    // Stops delivering and closes the device; the capture is not handed out again.
    void end() {
        if (ended)
            return;
        ended = true;
        QObject::disconnect(removal);
        if (auto it = openCaptures().find(cameraId); it != openCaptures().end()) {
            auto current = it->lock();
            if (!current || current->impl_.get() == this)
                openCaptures().erase(it);
        }
        if (watch)
            watch->reset(); // the handler object itself may be running: keep it until destruction
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    static QString tr(const char* text) { return CameraCapture::tr(text); }
};

std::shared_ptr<CameraCapture> CameraCapture::acquire(const QString& cameraId) {
    if (auto it = openCaptures().find(cameraId); it != openCaptures().end())
        if (auto capture = it->lock())
            return capture;

    // Released handles end the capture at once (the device is closed for the next open); the
    // object itself goes through the event loop, as a handle may drop inside one of its signals.
    std::shared_ptr<CameraCapture> capture(new CameraCapture(cameraId), [](CameraCapture* c) {
        c->impl_->end();
        c->deleteLater();
    });
    Impl& d = *capture->impl_;
    d.build(capture.get());

    // Opening the device happens on the way to READY; its failure is reported right here.
    if (gst_element_set_state(d.pipeline.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE ||
        gst_element_set_state(d.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        BusHandle bus = BusHandle::adopt(gst_element_get_bus(d.pipeline.get()));
        GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR);
        MVError error =
            message ? errorFromMessage(message)
                    : MVError(MVError::Code::deviceFailed, tr("The camera could not be opened."),
                              QStringLiteral("the capture pipeline did not start"));
        if (message)
            gst_message_unref(message);
        d.ended = true;
        gst_element_set_state(d.pipeline.get(), GST_STATE_NULL);
        throw error;
    }

    CameraCapture* raw = capture.get();
    d.removal = connect(&DeviceRegistry::shared(), &DeviceRegistry::deviceRemoved, raw,
                        [raw](const QString& id) {
                            if (id != raw->impl_->cameraId || raw->impl_->ended)
                                return;
                            raw->impl_->end();
                            emit raw->vanished(vanishedError(id));
                        });
    openCaptures().insert(cameraId, capture);
    return capture;
}

CameraCapture::CameraCapture(QString cameraId)
    : impl_(std::make_unique<Impl>()) {
    impl_->cameraId = std::move(cameraId);
}

CameraCapture::~CameraCapture() {
    impl_->end();
}

int CameraCapture::addConsumer(Purpose purpose, FrameCallback onFrame) {
    std::lock_guard lock(impl_->consumersLock);
    const int token = impl_->nextToken++;
    impl_->consumers.push_back({token, purpose, std::move(onFrame)});
    impl_->updateValves();
    return token;
}

void CameraCapture::removeConsumer(int token) {
    std::lock_guard lock(impl_->consumersLock);
    std::erase_if(impl_->consumers, [token](const Impl::Consumer& c) { return c.token == token; });
    impl_->updateValves();
}

QString CameraCapture::cameraId() const {
    return impl_->cameraId;
}

void CameraCapture::breakDown(const QString& detail) {
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                        "The camera stopped delivering frames.");
    gst_element_post_message(impl_->source,
                             gst_message_new_error(GST_OBJECT(impl_->source), error,
                                                   detail.toUtf8().constData()));
    g_error_free(error);
}
