#include "engine/AuthorizationBackend.h"

#include "engine/ScriptedAuthorization.h"
#include "engine/SystemAuthorization.h"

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

void AuthorizationBackend::install(std::unique_ptr<AuthorizationBackend> backend) {
    installed() = std::move(backend);
}
