#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// While a GUI application is being created: should Qt's platform plugin fail after all (the X
// server refused Qt's own connection, or went away since X11Display said it answers), Qt would
// abort the process. Within the guard's lifetime that failure ends the process with status 1
// and one line, "<executable>: <why>", instead of Qt's lines about it (which are printed as
// usual when the start succeeds).
class QtPlatformStartGuard {
public:
    QtPlatformStartGuard(QString executable, QByteArray displayName);
    ~QtPlatformStartGuard();
    QtPlatformStartGuard(const QtPlatformStartGuard&) = delete;
    QtPlatformStartGuard& operator=(const QtPlatformStartGuard&) = delete;

private:
    QtMessageHandler previous_ = nullptr;
};
