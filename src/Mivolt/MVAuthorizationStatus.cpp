#include "Mivolt/MVAuthorizationStatus.h"

#include "engine/permissions/AuthorizationBackend.h"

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

void MVAuthorizationStatusQml::requestAccessibilityControl() {
    MVAuthorizationStatus::requestAccessibilityControl();
}
