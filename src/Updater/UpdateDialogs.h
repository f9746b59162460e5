#pragma once

#include "Updater/UpdaterUserInterface.h"

namespace Updates {

// The updater's own dialogs. Each is a message box that closes itself; none is modal, so the
// application goes on while it is open.
class UpdateDialogs : public UpdaterUserInterface {
public:
    void showUpToDate(const QString& currentVersion) override;
    void showUpdateFound(const UpdateItem& item, const QString& currentVersion) override;
    void showError(const QString& message) override;
};

} // namespace Updates
