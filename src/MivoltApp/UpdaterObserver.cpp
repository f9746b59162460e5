#include "MivoltApp/UpdaterObserver.h"

#include "Updater/Updater.h"

namespace MivoltApp {

UpdaterObserver::UpdaterObserver(QObject* parent)
    : QObject(parent) {}

UpdaterObserver::~UpdaterObserver() = default;

void UpdaterObserver::synchronize(Updates::Updater* newUpdater) {
    if (!newUpdater) {
        if (!updater_)
            return;
        updater_ = nullptr;
        kvoObserver_.reset();
        return;
    }
    if (updater_ == newUpdater)
        return;

    updater_ = newUpdater;
    auto subscription = std::make_unique<QObject>();
    // The subscription holds the observer weakly: once the observer is gone it does nothing.
    const QPointer<UpdaterObserver> publisher(this);
    const auto deliver = [publisher] {
        if (publisher)
            emit publisher->objectWillChange();
    };
    connect(newUpdater, &Updates::Updater::canCheckForUpdatesChanged, subscription.get(), deliver);
    kvoObserver_ = std::move(subscription);
    // The current value is delivered at once.
    deliver();
}

} // namespace MivoltApp
