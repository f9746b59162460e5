#pragma once

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The four permissions a recording needs, and the requests that ask for them.
//
// On Linux: screen recording = the X display can be captured; accessibility = pointer and keyboard
// events can be observed (XInput2); camera and microphone = whether the video devices and the
// audio server can be opened. A backend seam lets tests script every status
// (MIVOLT_TEST_AUTHORIZATION, see README).
class MVAuthorizationStatus {
public:
    // The four states of a camera or microphone permission; only `authorized` (3) allows capture.
    enum class Status { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

    static Status camera();
    static Status microphone();
    static bool screenRecording();
    static bool accessibilityControl();

    // Resume on the calling (main) thread with whether access is granted now.
    static QCoro::Task<bool> requestCameraAccess();
    static QCoro::Task<bool> requestMicrophoneAccess();
    static void requestScreenRecording();
    static void requestAccessibilityControl();

    // Screen Recording in the four states (a Wayland session's portal grant is not determined
    // until asked for, denied once refused), and why it is not granted.
    static Status screenRecordingStatus(QString* reason = nullptr);
    // requestScreenRecording() that resumes once the user has answered.
    static QCoro::Task<bool> requestScreenRecordingAccess();

    // Where pointer and key events can be recorded. On X11 over the whole screen; in a Wayland
    // session no application sees the desktop's input, so only over the X11 (XWayland) windows,
    // or not at all without XWayland. Accessibility does not block recording there.
    enum class InputEventScope { screen, x11Windows, none };
    static InputEventScope inputEventScope();
    // What the user is told about it (empty for `screen`).
    static QString inputEventLimitation();
};

// The same for QML, as the singleton `MVAuthorizationStatus`:
//   MVAuthorizationStatus.camera() === MVAuthorizationStatus.Authorized
//   MVAuthorizationStatus.requestCameraAccess(granted => ...)
class MVAuthorizationStatusQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MVAuthorizationStatus)
    QML_SINGLETON

public:
    enum Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    Q_ENUM(Status)

    using QObject::QObject;

    Q_INVOKABLE int camera() const;
    Q_INVOKABLE int microphone() const;
    Q_INVOKABLE bool screenRecording() const;
    Q_INVOKABLE bool accessibilityControl() const;
    // `done` is called on the main thread with the Boolean answer once the request finishes.
    Q_INVOKABLE void requestCameraAccess(QJSValue done);
    Q_INVOKABLE void requestMicrophoneAccess(QJSValue done);
    Q_INVOKABLE void requestScreenRecording();
    // Calls `done` with the answer once the request has one, so the view can read the status
    // again.
    Q_INVOKABLE void requestScreenRecordingAccess(QJSValue done);
    Q_INVOKABLE void requestAccessibilityControl();
    Q_INVOKABLE QString inputEventLimitation() const;
};
