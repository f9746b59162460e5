#include "Updater/StandardUpdaterController.h"

namespace Updates {

StandardUpdaterController::StandardUpdaterController(bool startingUpdater,
                                                     UpdateDelegate* updateDelegate,
                                                     UpdaterUserInterface* userInterface,
                                                     FeedSettings settings)
    : updater_(std::move(settings), updateDelegate, userInterface) {
    if (startingUpdater)
        startUpdater();
}

} // namespace Updates
