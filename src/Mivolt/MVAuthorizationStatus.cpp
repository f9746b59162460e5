#include "Mivolt/MVAuthorizationStatus.h"

#include "engine/permissions/AuthorizationBackend.h"

#include <QCoreApplication>

MVAuthorizationStatus::Status MVAuthorizationStatus::camera() {
    return AuthorizationBackend::current().camera();
}

MVAuthorizationStatus::Status MVAuthorizationStatus::microphone() {
    return AuthorizationBackend::current().microphone();
}

bool MVAuthorizationStatus::screenRecording() {
    return AuthorizationBackend::current().screenRecording();
}

bool MVAuthorizationStatus::accessibilityControl() {
    return AuthorizationBackend::current().accessibilityControl();
}

QCoro::Task<bool> MVAuthorizationStatus::requestCameraAccess() {
    co_return co_await AuthorizationBackend::current().requestCameraAccess();
}

QCoro::Task<bool> MVAuthorizationStatus::requestMicrophoneAccess() {
    co_return co_await AuthorizationBackend::current().requestMicrophoneAccess();
}

void MVAuthorizationStatus::requestScreenRecording() {
    AuthorizationBackend::current().requestScreenRecording();
}

void MVAuthorizationStatus::requestAccessibilityControl() {
    AuthorizationBackend::current().requestAccessibilityControl();
}

MVAuthorizationStatus::Status MVAuthorizationStatus::screenRecordingStatus(QString* reason) {
    return AuthorizationBackend::current().screenRecordingStatus(reason);
}

QCoro::Task<bool> MVAuthorizationStatus::requestScreenRecordingAccess() {
    co_return co_await AuthorizationBackend::current().requestScreenRecordingAccess();
}

MVAuthorizationStatus::InputEventScope MVAuthorizationStatus::inputEventScope() {
    return AuthorizationBackend::current().inputEventScope();
}

QString MVAuthorizationStatus::inputEventLimitation() {
    switch (inputEventScope()) {
    case InputEventScope::screen:
        break;
    case InputEventScope::x11Windows:
        return QCoreApplication::translate(
            "MVAuthorizationStatus",
            "On Wayland, pointer and key events are recorded only over X11 windows");
    case InputEventScope::none:
        return QCoreApplication::translate(
            "MVAuthorizationStatus",
            "On Wayland without XWayland, pointer and key events are not recorded");
    }
    return {};
}

namespace {

// Each request is a task of its own; the answer goes to `done` on the main thread, unless the
// singleton is gone by then.
void answer(QCoro::Task<bool> request, MVAuthorizationStatusQml* context, QJSValue done) {
    QCoro::connect(std::move(request), context, [done](bool granted) {
        if (done.isCallable())
            done.call({QJSValue(granted)});
    });
}

} // namespace

int MVAuthorizationStatusQml::camera() const {
    return int(MVAuthorizationStatus::camera());
}

int MVAuthorizationStatusQml::microphone() const {
    return int(MVAuthorizationStatus::microphone());
}

bool MVAuthorizationStatusQml::screenRecording() const {
    return MVAuthorizationStatus::screenRecording();
}

bool MVAuthorizationStatusQml::accessibilityControl() const {
    return MVAuthorizationStatus::accessibilityControl();
}

void MVAuthorizationStatusQml::requestCameraAccess(QJSValue done) {
    answer(MVAuthorizationStatus::requestCameraAccess(), this, std::move(done));
}

void MVAuthorizationStatusQml::requestMicrophoneAccess(QJSValue done) {
    answer(MVAuthorizationStatus::requestMicrophoneAccess(), this, std::move(done));
}

void MVAuthorizationStatusQml::requestScreenRecording() {
    MVAuthorizationStatus::requestScreenRecording();
}

void MVAuthorizationStatusQml::requestScreenRecordingAccess(QJSValue done) {
    answer(MVAuthorizationStatus::requestScreenRecordingAccess(), this, std::move(done));
}

QString MVAuthorizationStatusQml::inputEventLimitation() const {
    return MVAuthorizationStatus::inputEventLimitation();
}

void MVAuthorizationStatusQml::requestAccessibilityControl() {
    MVAuthorizationStatus::requestAccessibilityControl();
}
