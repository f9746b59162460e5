#include "Platform/WaylandSession.h"

#include <cstring>

namespace {

bool platformChosen(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool hasXDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace

bool WaylandSession::isActive() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

WaylandSession::Platform WaylandSession::forWindows(int argc, char** argv) {
    if (platformChosen(argc, argv) || !isActive())
        return {};
    if (hasXDisplay())
        return {"xcb", {}};
    return {{},
            QStringLiteral("this Wayland session has no XWayland (DISPLAY is not set): the panels "
                           "place themselves under the tray icon, which needs XWayland; enable "
                           "XWayland in the desktop's settings or start the session with it")};
}

WaylandSession::Platform WaylandSession::forScreensOnly(int argc, char** argv) {
    if (platformChosen(argc, argv))
        return {};
    if (hasXDisplay() || !isActive())
        return {"xcb", {}};
    // A list: Qt tries the next plugin when one is missing or cannot connect.
    return {"wayland;offscreen", {}};
}

void WaylandSession::apply(const Platform& platform) {
    if (!platform.qtPlatform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.qtPlatform);
}
