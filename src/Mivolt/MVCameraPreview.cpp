#include "Mivolt/MVCameraPreview.h"

#include "engine/gst/Logging.h"

#include "engine/devices/CameraCapture.h"
#include "engine/devices/DeviceRegistry.h"

#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>

#include <gst/video/video.h>

#include <mutex>

namespace {

// A copy of an RGBA sample's pixels; null if it cannot be read.
QImage imageOf(GstSample* sample) {
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return {};
    // Opaque RGBA: premultiplied and straight alpha are the same pixels.
    QImage image =
        QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
               GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
               GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGBA8888_Premultiplied)
            .copy();
    gst_video_frame_unmap(&frame);
    return image;
}

// The part of a frame that fills `target` when scaled up or down evenly (centred crop).
QRectF fillSource(QSizeF frame, QSizeF target) {
    if (frame.isEmpty() || target.isEmpty())
        return {};
    const double scale = std::max(target.width() / frame.width(), target.height() / frame.height());
    const QSizeF size(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2),
                  size);
}

} // namespace

// Frames arrive on a streaming thread; the latest waits here for the next paint.
struct LatestFrame {
    std::mutex lock;
    std::unique_ptr<GstSample, GstSampleDeleter> sample;
    bool updateScheduled = false;
};

struct MVCameraPreview::Impl {
    QVariant camera;
    QString cameraId;
    std::shared_ptr<CameraCapture> capture;
    int consumer = 0;
    std::shared_ptr<LatestFrame> latest = std::make_shared<LatestFrame>();
    QPointer<QQuickWindow> window;
    QMetaObject::Connection windowVisibility;

    bool isShowing(const MVCameraPreview* q) const {
        return !cameraId.isEmpty() && q->isVisible() && q->window() && q->window()->isVisible();
    }
    // Follows the visibility of the item's window (the item may have been given its window
    // while it was being constructed, before itemChange() reached this class).
    void trackWindow(MVCameraPreview* q) {
        if (window == q->window())
            return;
        QObject::disconnect(windowVisibility);
        window = q->window();
        if (window)
            windowVisibility = QObject::connect(window, &QWindow::visibleChanged, q,
                                                [this, q] { updateCapture(q); });
    }
    void updateCapture(MVCameraPreview* q);
    void release();
};

MVCameraPreview::MVCameraPreview(QQuickItem* parent)
    : QQuickItem(parent)
    , impl_(std::make_unique<Impl>()) {
    setFlag(ItemHasContents, true);
    // A camera that comes back (or appears) is picked up again.
    connect(&DeviceRegistry::shared(), &DeviceRegistry::camerasChanged, this,
            [this] { impl_->updateCapture(this); });
}

MVCameraPreview::~MVCameraPreview() {
    impl_->release();
}

QVariant MVCameraPreview::camera() const {
    return impl_->camera;
}

void MVCameraPreview::setCamera(const QVariant& camera) {
    // Anything but an MVCamera (null, undefined) is no camera.
    const bool isCamera = camera.metaType() == QMetaType::fromType<MVCamera>();
    const QVariant value = isCamera ? camera : QVariant();
    const QString id = isCamera ? camera.value<MVCamera>().id() : QString();
    if (id == impl_->cameraId && value.isValid() == impl_->camera.isValid())
        return;
    impl_->camera = value;
    if (id != impl_->cameraId) {
        impl_->release();
        impl_->cameraId = id;
        impl_->updateCapture(this);
        update();
    }
    emit cameraChanged();
}

void MVCameraPreview::setMirror(bool mirror) {
    if (mirror == mirror_)
        return;
    mirror_ = mirror;
    update();
    emit mirrorChanged();
}

void MVCameraPreview::Impl::updateCapture(MVCameraPreview* q) {
    trackWindow(q);
    if (!isShowing(q)) {
        release();
        return;
    }
    if (capture)
        return;
    try {
        capture = CameraCapture::acquire(cameraId);
    } catch (const MVError& error) {
        qCWarning(lcDevices, "camera preview: %s", error.what());
        return;
    }
    const auto ended = [this, q](const MVError&) {
        release();
        q->update();
    };
    QObject::connect(capture.get(), &CameraCapture::failed, q, ended);
    QObject::connect(capture.get(), &CameraCapture::vanished, q, ended);

    consumer = capture->addConsumer(CameraCapture::Purpose::preview,
                                    [q, latest = latest](GstSample* s, GstClockTime) {
                                        std::lock_guard guard(latest->lock);
                                        latest->sample.reset(gst_sample_ref(s));
                                        if (latest->updateScheduled)
                                            return;
                                        latest->updateScheduled = true;
                                        // Safe: removeConsumer() in release() waits for this call,
                                        // and a queued call to a deleted item is dropped.
                                        QMetaObject::invokeMethod(
                                            q, [q] { q->update(); }, Qt::QueuedConnection);
                                    });
}

void MVCameraPreview::Impl::release() {
    if (capture) {
        capture->removeConsumer(consumer);
        QObject::disconnect(capture.get(), nullptr, nullptr, nullptr);
        capture.reset();
    }
    std::lock_guard guard(latest->lock);
    latest->sample.reset();
    latest->updateScheduled = false;
}

void MVCameraPreview::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        impl_->updateCapture(this);
    QQuickItem::itemChange(change, value);
}

void MVCameraPreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
}

void MVCameraPreview::releaseResources() {
    impl_->release();
    QQuickItem::releaseResources();
}

// Render thread, with the GUI thread blocked.
QSGNode* MVCameraPreview::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    std::unique_ptr<GstSample, GstSampleDeleter> sample;
    {
        std::lock_guard guard(impl_->latest->lock);
        sample = std::move(impl_->latest->sample);
        impl_->latest->updateScheduled = false;
    }
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (!impl_->capture || boundingRect().isEmpty()) {
        delete node;
        return nullptr;
    }
    if (sample) {
        const QImage image = imageOf(sample.get());
        if (!image.isNull()) {
            if (!node) {
                node = new QSGSimpleTextureNode;
                node->setOwnsTexture(true);
                node->setFiltering(QSGTexture::Linear);
            }
            node->setTexture(window()->createTextureFromImage(image));
        }
    }
    if (!node)
        return nullptr; // no frame yet
    const QSizeF frame = node->texture()->textureSize();
    node->setRect(boundingRect());
    node->setSourceRect(fillSource(frame, boundingRect().size()));
    node->setTextureCoordinatesTransform(mirror_ ? QSGSimpleTextureNode::MirrorHorizontally
                                                 : QSGSimpleTextureNode::NoTransform);
    return node;
}
