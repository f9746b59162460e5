#include "engine/permissions/AuthorizationBackend.h"

#include "engine/permissions/SystemAuthorization.h"
#include "engine/testing/ScriptedAuthorization.h"

namespace {

std::unique_ptr<AuthorizationBackend>& installed() {
    static std::unique_ptr<AuthorizationBackend> backend;
    return backend;
}

} // namespace

AuthorizationBackend& AuthorizationBackend::current() {
    if (installed())
        return *installed();
    if (ScriptedAuthorization::isScripted())
        return ScriptedAuthorization::shared();
    return SystemAuthorization::shared();
}

AuthorizationBackend::Status AuthorizationBackend::screenRecordingStatus(QString*) {
    return screenRecording() ? Status::authorized : Status::denied;
}

QCoro::Task<bool> AuthorizationBackend::requestScreenRecordingAccess() {
    requestScreenRecording();
    co_return screenRecording();
}

MVAuthorizationStatus::InputEventScope AuthorizationBackend::inputEventScope() {
    return MVAuthorizationStatus::InputEventScope::screen;
}

void AuthorizationBackend::install(std::unique_ptr<AuthorizationBackend> backend) {
    installed() = std::move(backend);
}
