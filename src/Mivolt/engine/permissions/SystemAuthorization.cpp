#include "engine/permissions/SystemAuthorization.h"

#include "Platform/DetachedTask.h"
#include "engine/devices/AudioServerProbe.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/display/DisplayCaptureChoice.h"
#include "engine/display/portal/ScreenCastPermission.h"
#include "engine/gst/WorkerThread.h"
#include "engine/testing/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <gst/gst.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

bool testDevices() {
    return TestEnvironment::testDevices();
}

bool isWayland() {
    return DisplayCaptureChoice::hasNoXScreen();
}

bool hasXInput() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool present = false;
    if (!xcb_connection_has_error(c)) {
        const char* name = "XInputExtension";
        xcb_query_extension_reply_t* reply =
            xcb_query_extension_reply(c, xcb_query_extension(c, std::strlen(name), name), nullptr);
        present = reply && reply->present;
        free(reply);
    }
    xcb_disconnect(c);
    return present;
}

// A first status read waits for the server's answer (a local socket's round trip); a request,
// off the main thread, gives a slow server longer.
constexpr std::chrono::milliseconds readDeadline{250};
constexpr std::chrono::milliseconds requestDeadline{3000};

bool hasAudioProvider() {
    gst_init(nullptr, nullptr); // the plugin registry; no-op once initialised
    for (const char* name : {"pulsedeviceprovider", "pipewiredeviceprovider"})
        if (GstDeviceProviderFactory* f = gst_device_provider_factory_find(name)) {
            gst_object_unref(f);
            return true;
        }
    return false;
}

} // namespace

SystemAuthorization& SystemAuthorization::shared() {
    static SystemAuthorization backend;
    return backend;
}

SystemAuthorization::Status SystemAuthorization::camera() {
    if (testDevices())
        return Status::authorized;
    const QStringList nodes =
        QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
    if (nodes.isEmpty())
        return Status::notDetermined;
    for (const QString& node : nodes)
        if (::access(QFile::encodeName(QStringLiteral("/dev/") + node).constData(), R_OK | W_OK) ==
            0)
            return Status::authorized;
    return Status::denied;
}

SystemAuthorization::Status SystemAuthorization::microphone() {
    if (testDevices())
        return Status::authorized;
    if (!audioServerAnswers_)
        audioServerAnswers_ = AudioServerProbe::answers(readDeadline);
    if (*audioServerAnswers_)
        return Status::authorized;
    return hasAudioProvider() ? Status::denied : Status::restricted;
}

bool SystemAuthorization::screenRecording() {
    if (DisplayCaptureChoice::usesPortal())
        return screenRecordingStatus(nullptr) == Status::authorized;
    return !isWayland() && !qEnvironmentVariableIsEmpty("DISPLAY");
}

SystemAuthorization::Status SystemAuthorization::screenRecordingStatus(QString* reason) {
    if (!DisplayCaptureChoice::usesPortal())
        return AuthorizationBackend::screenRecordingStatus(reason);
    // From the stored grant only, never from the portal: no portal call just asks whether a
    // grant exists, and a session would pop up the chooser by itself.
    switch (ScreenCastPermission::state(reason)) {
    case ScreenCastPermission::State::authorized:
        return Status::authorized;
    case ScreenCastPermission::State::denied:
        return Status::denied;
    case ScreenCastPermission::State::notDetermined:
        return Status::notDetermined;
    case ScreenCastPermission::State::unavailable:
        break;
    }
    return Status::restricted;
}

void SystemAuthorization::requestScreenRecording() {
    if (DisplayCaptureChoice::usesPortal())
        DetachedTask::start([]() -> QCoro::Task<> { co_await ScreenCastPermission::request(); }());
}

QCoro::Task<bool> SystemAuthorization::requestScreenRecordingAccess() {
    if (!DisplayCaptureChoice::usesPortal())
        co_return screenRecording();
    co_return co_await ScreenCastPermission::request() == ScreenCastPermission::State::authorized;
}

bool SystemAuthorization::accessibilityControl() {
    // Nothing to grant on Wayland: inputEventScope() says how much is recorded.
    if (DisplayCaptureChoice::usesPortal() || isWayland())
        return true;
    if (!inputEvents_)
        inputEvents_ = hasXInput();
    return *inputEvents_;
}

MVAuthorizationStatus::InputEventScope SystemAuthorization::inputEventScope() {
    using Scope = MVAuthorizationStatus::InputEventScope;
    if (!DisplayCaptureChoice::usesPortal() && !isWayland())
        return Scope::screen;
    if (!inputEvents_)
        inputEvents_ = hasXInput();
    return *inputEvents_ ? Scope::x11Windows : Scope::none;
}

QCoro::Task<bool> SystemAuthorization::requestCameraAccess() {
    co_return camera() == Status::authorized;
}

QCoro::Task<bool> SystemAuthorization::requestMicrophoneAccess() {
    if (testDevices())
        co_return true;
    const bool answeredBefore = audioServerAnswers_.value_or(false);
    // On a worker whose end is seen however soon it comes (QCoro's wait for a QThread misses an
    // end that comes while the wait is set up, and a refused connection ends the probe at once).
    auto answers = std::make_shared<std::atomic<bool>>(false);
    // (A named task: GCC 12 destroys temporaries of a co_await expression twice.)
    QCoro::Task<> probing =
        WorkerThread::run([answers] { *answers = AudioServerProbe::answers(requestDeadline); });
    co_await probing;
    audioServerAnswers_ = answers->load();
    if (*audioServerAnswers_ && !answeredBefore)
        DeviceRegistry::shared().rescan(); // the microphones of the server join the lists
    co_return microphone() == Status::authorized;
}
