#include "engine/CameraCapture.h"

struct CameraCapture::Impl {
    QString cameraId;
};

std::shared_ptr<CameraCapture> CameraCapture::acquire(const QString& cameraId)
{
    return std::shared_ptr<CameraCapture>(new CameraCapture(cameraId));
}

CameraCapture::CameraCapture(QString cameraId) : impl_(std::make_unique<Impl>()) { impl_->cameraId = std::move(cameraId); }
CameraCapture::~CameraCapture() = default;
int CameraCapture::addConsumer(Purpose, FrameCallback) { return 0; }
void CameraCapture::removeConsumer(int) {}
QString CameraCapture::cameraId() const { return impl_->cameraId; }
