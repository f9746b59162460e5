#include "RecordingAuthorization.h"

#include "Mivolt/engine/testing/ScriptedAuthorization.h"

namespace {
RecordingAuthorization* installed = nullptr;
} // namespace

RecordingAuthorization& RecordingAuthorization::install() {
    auto backend = std::make_unique<RecordingAuthorization>();
    installed = backend.get();
    AuthorizationBackend::install(std::move(backend));
    return *installed;
}

void RecordingAuthorization::uninstall() {
    installed = nullptr;
    AuthorizationBackend::install(nullptr);
}

AuthorizationBackend::Status RecordingAuthorization::camera() {
    reads << QStringLiteral("camera");
    return ScriptedAuthorization::shared().camera();
}

AuthorizationBackend::Status RecordingAuthorization::microphone() {
    reads << QStringLiteral("microphone");
    return ScriptedAuthorization::shared().microphone();
}

bool RecordingAuthorization::screenRecording() {
    reads << QStringLiteral("screenRecording");
    return ScriptedAuthorization::shared().screenRecording();
}

bool RecordingAuthorization::accessibilityControl() {
    reads << QStringLiteral("accessibility");
    return ScriptedAuthorization::shared().accessibilityControl();
}

QCoro::Task<bool> RecordingAuthorization::requestCameraAccess() {
    return ScriptedAuthorization::shared().requestCameraAccess();
}

QCoro::Task<bool> RecordingAuthorization::requestMicrophoneAccess() {
    return ScriptedAuthorization::shared().requestMicrophoneAccess();
}

void RecordingAuthorization::requestScreenRecording() {
    ScriptedAuthorization::shared().requestScreenRecording();
}

void RecordingAuthorization::requestAccessibilityControl() {
    ScriptedAuthorization::shared().requestAccessibilityControl();
}

MVAuthorizationStatus::InputEventScope RecordingAuthorization::inputEventScope() {
    return ScriptedAuthorization::shared().inputEventScope();
}
