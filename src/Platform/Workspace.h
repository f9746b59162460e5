#pragma once

#include <QUrl>

#include <functional>

// Opens files, folders and addresses with the user's default application (xdg-open).
class Workspace {
public:
    using Opener = std::function<bool(const QUrl&)>;

    // Whether the desktop accepted the request. (xdg-open is started and not waited for: an
    // application that cannot be found is not seen here.)
    static bool open(const QUrl& url);
    // Opens `url` and tells `done`, on the main thread and never from inside this call, whether
    // an application took it: xdg-open's exit status, or true when xdg-open is still running
    // after a few seconds (it waits for some applications to end).
    static void open(const QUrl& url, std::function<void(bool opened)> done);
    // Replaces the desktop's opener, e.g. by a test's recorder; empty restores it.
    static void setOpener(Opener opener);
};
