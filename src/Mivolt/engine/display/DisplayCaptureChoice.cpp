#include "engine/display/DisplayCaptureChoice.h"

#include <QGuiApplication>
#include <QString>

bool DisplayCaptureChoice::usesPortal() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

bool DisplayCaptureChoice::hasNoXScreen() {
    return qtTalksWayland() || (qEnvironmentVariableIsEmpty("DISPLAY") &&
                                !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

bool DisplayCaptureChoice::qtTalksWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
