#pragma once

#include <QUrl>

#include <functional>

// Opens files, folders and addresses with the user's default application (xdg-open).
class Workspace {
public:
    using Opener = std::function<bool(const QUrl&)>;

    // Whether the desktop accepted the request.
    static bool open(const QUrl& url);
    // Replaces the desktop's opener, e.g. by a test's recorder; empty restores it.
    static void setOpener(Opener opener);
};
