#pragma once

#include "Updater/Updater.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace MivoltApp {

// Follows one updater's can-check flag and announces, before its owner is evaluated again, that
// the owner should be: once at subscription and at every change after it.
class UpdaterObserver : public QObject {
    Q_OBJECT

public:
    explicit UpdaterObserver(QObject* parent = nullptr);
    ~UpdaterObserver() override;

    // The updater it follows; none at creation.
    Updates::Updater* updater() const { return updater_; }
    bool isSubscribed() const { return kvoObserver_ != nullptr; }

    // Follows `newUpdater` (none: follows nothing). The same updater again changes nothing.
    void synchronize(Updates::Updater* newUpdater);

signals:
    void objectWillChange();

private:
    QPointer<Updates::Updater> updater_;
    // The subscription: its connections end with it.
    std::unique_ptr<QObject> kvoObserver_;
};

} // namespace MivoltApp
