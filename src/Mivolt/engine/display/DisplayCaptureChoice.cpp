#include "engine/display/DisplayCaptureChoice.h"

#include <QString>

bool DisplayCaptureChoice::usesPortal() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}
