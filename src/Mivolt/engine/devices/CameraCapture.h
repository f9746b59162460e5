#pragma once

#include "Mivolt/MVError.h"

#include <QObject>
#include <gst/gst.h>

#include <functional>
#include <memory>

// The one capture of a camera that previews and recordings share: a camera can usually be
// opened once, so every consumer of the same camera id gets the same capture. The device is
// opened by the first acquire() and closed when the last handle is released.
class CameraCapture : public QObject {
    Q_OBJECT

public:
    // Main thread. Throws MVError (sourceNotFound, permissionDenied, deviceFailed).
    static std::shared_ptr<CameraCapture> acquire(const QString& cameraId);
    ~CameraCapture() override;

    enum class Purpose {
        preview,  // RGBA frames, small (a preview's size), for drawing
        encoding, // I420 frames at the camera's size, for the encoder
    };
    // `onFrame` is called on a GStreamer streaming thread with each new frame (a sample with
    // caps; the callee takes its own reference if it keeps it) and the moment it was captured
    // on the system clock. Returns a token for removal.
    using FrameCallback = std::function<void(GstSample*, GstClockTime captured)>;
    int addConsumer(Purpose purpose, FrameCallback onFrame);
    void removeConsumer(int token);

    QString cameraId() const;

    // Breaks the capture as a failing device does, with a read error from its source (for test
    // devices told to fail); `failed` follows.
    void breakDown(const QString& detail);

signals:
    // The device stopped delivering (error) or was unplugged; no further frames come.
    void failed(const MVError& error);
    void vanished(const MVError& error);

private:
    explicit CameraCapture(QString cameraId);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
