#pragma once

#include "Platform/ApplicationDelegate.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace Updates {
class StandardUpdaterController;
}

namespace MivoltApp {

// The launcher's application delegate. Once launching has finished it logs the launch line,
// installs the uncaught-exception handler, starts the updater and hands the launch on to the
// Velnor framework's delegate; reopen goes to the framework unchanged.
class AppDelegate : public QObject, public ApplicationDelegate {
    Q_OBJECT

public:
    // What the launch sequence works on; tests give their own.
    struct Dependencies {
        QVariantMap info;
        std::function<Updates::StandardUpdaterController&()> updaterController;
        // Stands for "/" when the machine model is read.
        QString systemRoot = QStringLiteral("/");
    };

    // The framework's delegate, the bundle's dictionary and the process-wide updater.
    AppDelegate();
    AppDelegate(std::unique_ptr<ApplicationDelegate> velnorAppDelegate, Dependencies dependencies);
    ~AppDelegate() override;

    void applicationDidFinishLaunching(const Notification& notification) override;
    bool applicationShouldHandleReopen(QGuiApplication* sender, bool hasVisibleWindows) override;

    ApplicationDelegate& velnorAppDelegate() const { return *velnorAppDelegate_; }

private:
    const std::unique_ptr<ApplicationDelegate> velnorAppDelegate_;
    Dependencies dependencies_;
};

} // namespace MivoltApp
