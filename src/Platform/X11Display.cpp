#include "Platform/X11Display.h"

#include <xcb/xcb.h>

#include <memory>

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

QByteArray argumentValue(int argc, char** argv, const char* name) {
    const QByteArray single = QByteArray("-") + name;
    const QByteArray dashes = QByteArray("--") + name;
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == single || argv[i] == dashes)
            return QByteArray(argv[i + 1]);
    return {};
}

} // namespace

bool X11Display::isQtPlatform(int argc, char** argv) {
    QByteArray platform = argumentValue(argc, argv, "platform");
    if (platform.isEmpty())
        platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform == "xcb";
    // Unset: Qt picks Wayland in a Wayland session, else its default, xcb.
    return qgetenv("XDG_SESSION_TYPE") != "wayland" ||
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QByteArray X11Display::nameFor(int argc, char** argv) {
    const QByteArray name = argumentValue(argc, argv, "display");
    return name.isEmpty() ? qgetenv("DISPLAY") : name;
}

QString X11Display::connectionProblem(const QByteArray& displayName) {
    if (displayName.isEmpty())
        return QStringLiteral("no X display: DISPLAY is not set (run it in an X session, or start "
                              "an X server such as Xvfb and set DISPLAY to its display)");
    int screen = 0;
    const std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
        xcb_connect(displayName.constData(), &screen));
    const QString name = QString::fromLocal8Bit(displayName);
    switch (xcb_connection_has_error(connection.get())) {
    case 0:
        return {};
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QStringLiteral("\"%1\" is not an X display name (set DISPLAY to one such as \":0\")")
            .arg(name);
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QStringLiteral("the X display \"%1\" has no screen %2 (set DISPLAY to one of its "
                              "screens, such as \":0.0\")")
            .arg(name)
            .arg(screen);
    default:
        return QStringLiteral(
                   "cannot connect to the X display \"%1\": no X server answers there, or "
                   "it refuses this user (start the X server, set DISPLAY to a running "
                   "one, or check XAUTHORITY)")
            .arg(name);
    }
}
