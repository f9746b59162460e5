#pragma once

#include <QMenu>

// The application-wide commands (About, Quit and the like), in one menu that the tray icon shows
// on a right click and that the application's windows put in their menu bars. Empty until the
// application adds its commands; code that shows it needs to know nothing of them.
class ApplicationMenu {
public:
    // The one menu of the process, created on first use.
    static QMenu& shared();
    // Whether anything has been added to it yet.
    static bool hasCommands();
};
