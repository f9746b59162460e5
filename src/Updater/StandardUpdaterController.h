#pragma once

#include "Updater/FeedSettings.h"
#include "Updater/Updater.h"

namespace Updates {

class UpdateDelegate;
class UpdaterUserInterface;

// Owns one updater and starts it, at once or when asked.
class StandardUpdaterController {
public:
    // Neither delegate is owned. Without a user interface the updater shows its own dialogs.
    StandardUpdaterController(bool startingUpdater, UpdateDelegate* updateDelegate,
                              UpdaterUserInterface* userInterface, FeedSettings settings);

    Updater& updater() { return updater_; }
    void startUpdater() { updater_.start(); }

private:
    Updater updater_;
};

} // namespace Updates
