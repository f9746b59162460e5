#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The X server went away under the running process (it was stopped, it crashed, the session
// ended). Qt's xcb plugin then logs "The X11 connection broke ..." and calls exit(1) at once,
// which would leave open files unfinished and tell the user nothing.
//
// The hook is Qt's message handler, not a watch on a connection of our own: a second connection
// sees the end at the same moment as Qt's, so Qt's exit(1) could come first, while the warning is
// logged synchronously right before that exit. The same warning comes from Qt's Xlib I/O error
// handler, which any Xlib connection of the process (the screen capture's) runs on its own thread.
class DisplayLoss {
public:
    using Handler = std::function<void()>;

    // From now on, when the connection breaks: `handler` runs once on the main thread (it may
    // finish files and print what happened), then the process ends with status 1 without
    // running static destructors under threads that still run. Qt's own warning is not printed.
    // A later call replaces the handlers.
    //
    // A thread whose Xlib connection broke cannot go on (Xlib exits the process when its error
    // handler returns), so it waits for the main thread. Should the main thread not end the
    // process within seconds (it may be waiting for that very thread), `stuck` runs on the
    // waiting thread instead (without it, Qt's warning is printed), and the process ends.
    // `stuck` must not wait for the main thread.
    static void install(Handler handler, Handler stuck = {});

    // Qt's warning that its connection to the X server (xcb) or to the Wayland compositor
    // (wayland) broke; both plugins end the process right after it.
    static bool isConnectionLossMessage(QtMsgType type, const QString& message);
    // What went away, for the user: "the X server", or in a Wayland session (where XWayland
    // ends with its compositor) "the Wayland compositor (NAME)", NAME from XDG_CURRENT_DESKTOP.
    static QString serverName();
};
