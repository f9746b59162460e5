#pragma once

#include "Platform/ApplicationDelegate.h"

#include <QObject>

#include <memory>

class StatusItem;

namespace MivoltApp_Velnor {

// The framework's entry point: installs the tray item once launching has finished; a click on
// it goes to AppPanels::shared(). Exported for the launcher, which forwards its application
// delegate calls here.
class Q_DECL_EXPORT AppDelegate : public QObject, public ApplicationDelegate {
    Q_OBJECT

public:
    AppDelegate();
    ~AppDelegate() override;

    // Does nothing while "XCODE_RUNNING_FOR_PREVIEWS" is "1".
    void applicationDidFinishLaunching(const Notification& notification) override;
    // Reopening shows the main panel (under the tray icon where there is one); it answers false.
    bool applicationShouldHandleReopen(QGuiApplication* sender, bool hasVisibleWindows) override;

    // None until launching has finished.
    StatusItem* statusBarItem() const { return statusBarItem_.get(); }

private:
    std::unique_ptr<StatusItem> statusBarItem_;
};

} // namespace MivoltApp_Velnor
