#pragma once

#include "MivoltApp/UpdaterObserver.h"

#include <QObject>
#include <QPointer>

namespace MivoltApp {

// Carries an updater to a command set. Its value is the updater it is given (the
// "environment"), else the fallback controller's; its observer makes the owner evaluate again
// whenever that updater's can-check flag changes.
class SoftwareUpdater : public QObject {
    Q_OBJECT

public:
    explicit SoftwareUpdater(Updates::Updater* environmentUpdater = nullptr,
                             QObject* parent = nullptr);

    // Creates and starts the fallback controller when no updater is given.
    Updates::Updater& value() const;

    Updates::Updater* environmentUpdater() const { return environment_; }
    void setEnvironmentUpdater(Updates::Updater* updater) { environment_ = updater; }

    // Called before each evaluation of the owner: brings the observer in line with the
    // environment, on the main thread's next turn.
    void update();

    const UpdaterObserver& observer() const { return observer_; }

signals:
    // The owner should evaluate again.
    void objectWillChange();

private:
    QPointer<Updates::Updater> environment_;
    UpdaterObserver observer_;
};

} // namespace MivoltApp
