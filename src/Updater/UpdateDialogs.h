#pragma once

#include "Updater/UpdaterUserInterface.h"

#include <QMessageBox>
#include <QPointer>

namespace Updates {

// The updater's own dialogs: one update window at a time, a message box that closes itself.
// None is modal, so the tray and the rest of the application go on while it is open. A new
// outcome replaces the window that is open. Whatever came from the feed or the server is shown
// as plain text and cut to a length that lays out at once.
class UpdateDialogs : public UpdaterUserInterface {
public:
    ~UpdateDialogs() override;

    void showUpToDate(const QString& currentVersion) override;
    void showUpdateFound(const UpdateItem& item, const QString& currentVersion) override;
    void showError(const QString& message) override;
    bool raiseOpenWindow() override;

    // The window that is open, if any.
    QMessageBox* openWindow() const { return window_; }

private:
    void present(QMessageBox* box);

    QPointer<QMessageBox> window_;
};

} // namespace Updates
