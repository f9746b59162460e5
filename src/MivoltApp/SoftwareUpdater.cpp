#include "MivoltApp/SoftwareUpdater.h"

#include "MivoltApp/Globals.h"
#include "Updater/StandardUpdaterController.h"

#include <QMetaObject>

namespace MivoltApp {

SoftwareUpdater::SoftwareUpdater(Updates::Updater* environmentUpdater, QObject* parent)
    : QObject(parent)
    , environment_(environmentUpdater) {
    connect(&observer_, &UpdaterObserver::objectWillChange, this,
            &SoftwareUpdater::objectWillChange);
}

Updates::Updater& SoftwareUpdater::value() const {
    if (environment_)
        return *environment_;
    return Globals::fallbackUpdaterController().updater();
}

void SoftwareUpdater::update() {
    // The fallback plays no part here: without an environment updater nothing is followed.
    QMetaObject::invokeMethod(
        this, [this] { observer_.synchronize(environment_); }, Qt::QueuedConnection);
}

} // namespace MivoltApp
