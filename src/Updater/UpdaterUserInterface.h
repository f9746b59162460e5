#pragma once

#include "Updater/UpdateItem.h"

#include <QString>

namespace Updates {

// What the user sees of a check: the outcome of a check they asked for, and an update found in
// the background. None of these may block: the check that calls them has ended.
class UpdaterUserInterface {
public:
    virtual ~UpdaterUserInterface() = default;

    virtual void showUpToDate(const QString& currentVersion) = 0;
    virtual void showUpdateFound(const UpdateItem& item, const QString& currentVersion) = 0;
    virtual void showError(const QString& message) = 0;
    // Brings an update window that is open to the front; false when none is open.
    virtual bool raiseOpenWindow() { return false; }
};

} // namespace Updates
