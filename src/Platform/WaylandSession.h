#pragma once

#include <QByteArray>
#include <QString>

// A Wayland session seen from an executable that is about to create its Qt GUI application.
// Windows that place themselves (the panels under the tray icon) need X11 coordinates, which
// xdg-shell does not give: in a Wayland session the application's windows run on XWayland,
// whatever Qt platform plugins are installed (Qt would pick its Wayland plugin by itself when
// qt6-wayland is there). The recording goes through the ScreenCast portal either way.
class WaylandSession {
public:
    // WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is "wayland".
    static bool isActive();

    struct Platform {
        // The value for QT_QPA_PLATFORM; empty: leave Qt's choice as it is.
        QByteArray qtPlatform;
        // Set when the windows cannot run at all: one line that says what is needed.
        QString problem;
    };
    // For a GUI application with windows: xcb in a Wayland session with an X display (XWayland);
    // a problem in one without. Leaves an explicit "-platform" argument or QT_QPA_PLATFORM alone.
    static Platform forWindows(int argc, char** argv);
    // For a program without windows of its own (the screens and the portal only): xcb with an X
    // display; in a Wayland session without one, Qt's Wayland plugin, else the offscreen one (the
    // portal needs no display server).
    static Platform forScreensOnly(int argc, char** argv);

    // Applies `platform.qtPlatform` to the environment (nothing when it is empty).
    static void apply(const Platform& platform);
};
