#pragma once

#include "MivoltApp/AppCommands.h"
#include "MivoltApp/AppDelegate.h"
#include "MivoltApp/LaunchView.h"

#include <QObject>
#include <QPointer>

class QApplication;

namespace MivoltApp {

// The application: its delegate, its commands (in the tray icon's menu and the windows' menu
// bars), the window it opens at launch and closes at once, and the chooser, opened on request.
class MivoltAppApp : public QObject {
    Q_OBJECT

public:
    // The process's entry point: one instance per user; a later start hands its request
    // (reopen, --chooser, --check-for-updates) to the running one and exits.
    static int run(int argc, char** argv);

    explicit MivoltAppApp(QApplication& application);

    // Opens the launch window and, once the event loop runs, tells the delegate that launching
    // has finished, then carries out `request`.
    void launch(const QString& request);
    // "reopen", "chooser" or "check-for-updates"; anything else is ignored.
    void handle(const QString& request);

    void openChooser();
    LaunchView* chooser() const { return chooser_; }
    AppDelegate& delegate() { return delegate_; }
    AppCommands& commands() { return commands_; }

private:
    void reopen();

    QApplication& application_;
    AppDelegate delegate_;
    AppCommands commands_;
    QPointer<LaunchView> chooser_;
};

} // namespace MivoltApp
