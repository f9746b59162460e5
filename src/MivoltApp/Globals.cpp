#include "MivoltApp/Globals.h"

#include "MivoltApp/BundleInfo.h"
#include "MivoltApp/UpdaterDelegate.h"
#include "Updater/StandardUpdaterController.h"

namespace MivoltApp {

Globals::ExceptionHandler& Globals::uncaughtExceptionHandler() {
    static ExceptionHandler handler;
    return handler;
}

UpdaterDelegate& Globals::updaterDelegate() {
    static auto* delegate = new UpdaterDelegate;
    return *delegate;
}

Updates::StandardUpdaterController& Globals::updaterController() {
    static auto* controller = new Updates::StandardUpdaterController(
        false, &updaterDelegate(), nullptr,
        Updates::FeedSettings::fromBundleInfo(BundleInfo::main()));
    return *controller;
}

Updates::StandardUpdaterController& Globals::fallbackUpdaterController() {
    static auto* controller = new Updates::StandardUpdaterController(
        true, nullptr, nullptr, Updates::FeedSettings::fromBundleInfo(BundleInfo::main()));
    return *controller;
}

} // namespace MivoltApp
