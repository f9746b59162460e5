#pragma once

#include "MivoltApp/SoftwareUpdater.h"

#include <QAction>
#include <QObject>

class QMenu;

namespace Updates {
class Updater;
}

namespace MivoltApp {

// The application's commands: About, "Check for updates..." and Quit. The update command is
// enabled exactly while the updater can check, and follows every change of that.
class AppCommands : public QObject {
    Q_OBJECT

public:
    explicit AppCommands(Updates::Updater* environmentUpdater, QObject* parent = nullptr);

    QAction& about() { return about_; }
    QAction& checkForUpdates() { return checkForUpdates_; }
    QAction& quit() { return quit_; }

    // A check asked for from outside the menu (`MivoltApp --check-for-updates`): shown even when
    // a background check runs at that moment (its outcome is shown when it ends), and an
    // update window already open comes to the front instead. The menu item keeps its rule.
    void requestCheckForUpdates();

    // About, "Check for updates...", a separator and Quit.
    void addTo(QMenu& menu);

    const SoftwareUpdater& updater() const { return updater_; }

private:
    // Reads the updater afresh, as each evaluation of the commands does.
    void evaluate();
    void showAbout();

    SoftwareUpdater updater_;
    QAction about_;
    QAction checkForUpdates_;
    QAction quit_;
};

} // namespace MivoltApp
