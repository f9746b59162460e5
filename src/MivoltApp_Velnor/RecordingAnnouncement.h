#pragma once

#include <QUrl>

namespace MivoltApp_Velnor {

// Tells the user where a finished recording is, whatever the desktop has: it is opened with
// its default application, and a desktop notification names the bundle and its folder, with an
// action that opens it (again). When no application opens it, an alert gives its path.
class RecordingAnnouncement {
public:
    static void announce(const QUrl& bundle);

    // Opens the bundle; an alert with its path when nothing opened it.
    static void open(const QUrl& bundle);
};

} // namespace MivoltApp_Velnor
