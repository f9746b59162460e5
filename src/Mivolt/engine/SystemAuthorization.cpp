#include "engine/SystemAuthorization.h"

#include "engine/DeviceRegistry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <gst/gst.h>
#include <qcoro/qcorothread.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

bool testDevices() {
    return qEnvironmentVariable("MIVOLT_TEST_DEVICES") == QLatin1String("1");
}

bool isWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
           (qEnvironmentVariableIsEmpty("DISPLAY") &&
            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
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

// Tries the audio server on its own (a connection may take a while), off the main thread.
bool probeAudioServer() {
    for (const char* name : {"pulsedeviceprovider", "pipewiredeviceprovider"}) {
        GstHandle<GstDeviceProvider> provider =
            GstHandle<GstDeviceProvider>::adopt(gst_device_provider_factory_get_by_name(name));
        if (!provider)
            continue;
        if (gst_device_provider_is_started(provider.get()))
            return true;
        if (gst_device_provider_start(provider.get())) {
            gst_device_provider_stop(provider.get());
            return true;
        }
    }
    return false;
}

bool hasAudioProvider() {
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
    if (testDevices() || DeviceRegistry::shared().isAudioServerReachable())
        return Status::authorized;
    return hasAudioProvider() ? Status::denied : Status::restricted;
}

bool SystemAuthorization::screenRecording() {
    return !isWayland() && !qEnvironmentVariableIsEmpty("DISPLAY");
}

bool SystemAuthorization::accessibilityControl() {
    if (isWayland())
        return false;
    if (!inputEvents_)
        inputEvents_ = hasXInput();
    return *inputEvents_;
}

QCoro::Task<bool> SystemAuthorization::requestCameraAccess() {
    co_return camera() == Status::authorized;
}

QCoro::Task<bool> SystemAuthorization::requestMicrophoneAccess() {
    if (microphone() == Status::authorized)
        co_return true;
    auto reachable = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QThread> probe(
        QThread::create([reachable] { *reachable = probeAudioServer(); }));
    probe->start();
    co_await qCoro(probe.get()).waitForFinished();
    if (*reachable)
        DeviceRegistry::shared().rescan(); // the microphones of the server join the lists
    co_return microphone() == Status::authorized;
}
