#pragma once

#include <QByteArray>
#include <QString>

// The X display Qt's xcb platform plugin is about to open. Without a reachable X server the
// plugin aborts the process, so executables ask here first and end with a clear line instead.
class X11Display {
public:
    // Whether a GUI application on these arguments runs on the xcb plugin alone: "-platform xcb",
    // else QT_QPA_PLATFORM "xcb", or neither in a session that is not a Wayland one. A list with
    // a fallback ("xcb;offscreen") needs no check: Qt tries the next entry instead of aborting.
    static bool isQtPlatform(int argc, char** argv);
    // The display name given by a "-display NAME" (or "--display NAME") argument, else DISPLAY.
    static QByteArray nameFor(int argc, char** argv);
    // Empty when an X server answers on `displayName`; else one line that says what is missing
    // and how to fix it.
    static QString connectionProblem(const QByteArray& displayName);
};
