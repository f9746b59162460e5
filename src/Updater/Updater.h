#pragma once

#include "Updater/CheckResult.h"
#include "Updater/FeedSettings.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace Updates {

class UpdateDelegate;
class UpdaterUserInterface;

// The updater of a controller. It checks the feed when the user asks, and, with automatic checks
// on, at start and then about once a day. A check the user asked for always shows its outcome;
// a background check speaks only when it finds an update, and only once for each version.
class Updater : public QObject {
    Q_OBJECT
    // False before the updater has started, while a check runs, and always when checks are
    // turned off for this build.
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    // Neither delegate is owned; both must outlive the updater. Without a user interface, the
    // updater's own dialogs are used.
    Updater(FeedSettings settings, UpdateDelegate* delegate, UpdaterUserInterface* userInterface,
            QObject* parent = nullptr);
    ~Updater() override;

    bool canCheckForUpdates() const;
    bool hasStarted() const { return started_; }
    const FeedSettings& settings() const { return settings_; }

    // Reads the user-defaults flags and begins automatic checks when they ask for them. Once.
    void start();
    // The check the user asked for; its outcome is shown. With an update window open, that
    // window comes to the front instead; while a background check runs, that check's outcome
    // is shown when it ends. Does nothing before the start and when checks are off. (The menu
    // item follows canCheckForUpdates.)
    void checkForUpdates();
    // A check without a word unless it finds a version not announced before.
    void checkForUpdatesInBackground();

    // One check of the feed, shown to nobody.
    QCoro::Task<CheckResult> check();

    static constexpr std::chrono::hours automaticCheckInterval{24};

signals:
    void canCheckForUpdatesChanged(bool canCheckForUpdates);
    void checkFinished(const Updates::CheckResult& result, bool userInitiated);

private:
    QCoro::Task<> runCheck(bool userInitiated);
    void setChecking(bool checking);
    UpdaterUserInterface& userInterface();

    FeedSettings settings_;
    UpdateDelegate* delegate_;
    UpdaterUserInterface* userInterface_;
    std::unique_ptr<UpdaterUserInterface> ownDialogs_;
    QTimer automaticChecks_;
    bool started_ = false;
    bool checking_ = false;
    // A user asked while a background check ran: its outcome is theirs.
    bool userWaiting_ = false;
};

} // namespace Updates
