#pragma once

#include "Mivolt/MVCamera.h"

#include <QQuickItem>
#include <QVariant>

#include <memory>

// The live picture of a camera, scaled to fill the item (cropping the longer side). It shares
// the one capture of the device with any recording of the same camera. With no camera it draws
// nothing.
class MVCameraPreview : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // An MVCamera, or null/undefined for none.
    Q_PROPERTY(QVariant camera READ camera WRITE setCamera NOTIFY cameraChanged)
    Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY mirrorChanged)

public:
    explicit MVCameraPreview(QQuickItem* parent = nullptr);
    ~MVCameraPreview() override;

    QVariant camera() const;
    void setCamera(const QVariant& camera);
    bool mirror() const { return mirror_; }
    void setMirror(bool mirror);

signals:
    void cameraChanged();
    void mirrorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    // The camera is open only while the item can be seen (in a shown window, visible).
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void releaseResources() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool mirror_ = false;
};
