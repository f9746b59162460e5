#include "Mivolt/MVCameraPreview.h"

struct MVCameraPreview::Impl {
    QVariant camera;
};

MVCameraPreview::MVCameraPreview(QQuickItem* parent)
    : QQuickItem(parent)
    , impl_(std::make_unique<Impl>())
{
    setFlag(ItemHasContents, true);
}

MVCameraPreview::~MVCameraPreview() = default;

QVariant MVCameraPreview::camera() const { return impl_->camera; }

void MVCameraPreview::setCamera(const QVariant& camera)
{
    impl_->camera = camera;
    emit cameraChanged();
}

void MVCameraPreview::setMirror(bool mirror)
{
    mirror_ = mirror;
    emit mirrorChanged();
}

QSGNode* MVCameraPreview::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) { return old; }
