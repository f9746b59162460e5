#include "Updater/Updater.h"

#include "Platform/DetachedTask.h"
#include "Updater/FeedFetcher.h"
#include "Updater/FeedSignature.h"
#include "Updater/ReleaseFeed.h"
#include "Updater/UpdateDelegate.h"
#include "Updater/UpdateDialogs.h"
#include "Updater/UpdaterUserDefaults.h"

#include <QPointer>

#include <utility>

namespace Updates {

namespace {

constexpr qsizetype publicKeyBytes = 32;
// A detached Ed25519 signature is 64 bytes; anything much larger is not one.
constexpr qint64 maxSignatureBytes = 1024;

} // namespace

Updater::Updater(FeedSettings settings, UpdateDelegate* delegate,
                 UpdaterUserInterface* userInterface, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , delegate_(delegate)
    , userInterface_(userInterface) {
    automaticChecks_.setInterval(automaticCheckInterval);
    connect(&automaticChecks_, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
}

Updater::~Updater() = default;

bool Updater::canCheckForUpdates() const {
    return started_ && settings_.checksEnabled && !checking_;
}

void Updater::start() {
    if (started_)
        return;
    started_ = true;
    if (canCheckForUpdates())
        emit canCheckForUpdatesChanged(true);
    const bool automatic = settings_.checksEnabled && !settings_.feedUrl.isEmpty() &&
                           UpdaterUserDefaults::hasLaunchedBefore() &&
                           UpdaterUserDefaults::automaticallyChecksForUpdates();
    if (!automatic)
        return;
    automaticChecks_.start();
    checkForUpdatesInBackground();
}

void Updater::checkForUpdates() {
    if (!started_ || !settings_.checksEnabled)
        return;
    if (userInterface().raiseOpenWindow())
        return;
    if (checking_) {
        userWaiting_ = true;
        return;
    }
    DetachedTask::start(runCheck(true));
}

void Updater::checkForUpdatesInBackground() {
    if (canCheckForUpdates() && !settings_.feedUrl.isEmpty())
        DetachedTask::start(runCheck(false));
}

QCoro::Task<CheckResult> Updater::check() {
    // The frame keeps its own copy: the updater may go away while the check waits.
    const FeedSettings settings = settings_;
    if (settings.feedUrl.isEmpty())
        co_return CheckResult::failure(tr("No update feed is configured for this build."));
    if (settings.publicKey.size() != publicKeyBytes)
        co_return CheckResult::failure(
            tr("This build has no valid key to verify the update feed with."));

    FeedFetcher fetcher(settings);
    const FeedFetcher::Result feed =
        co_await fetcher.fetch(settings.feedUrl, settings.maxFeedBytes);
    if (!feed.error.isEmpty())
        co_return CheckResult::failure(feed.error);
    const FeedFetcher::Result signature =
        co_await fetcher.fetch(settings.signatureUrl(), maxSignatureBytes);
    if (!signature.error.isEmpty())
        co_return CheckResult::failure(signature.error);
    // Nothing of the feed is parsed before its signature holds.
    if (!FeedSignature::verify(feed.body, signature.body, settings.publicKey))
        co_return CheckResult::failure(
            tr("The update feed is not signed by the publisher of this application."));

    const ReleaseFeed::Parsed parsed = ReleaseFeed::parse(feed.body);
    if (!parsed.error.isEmpty())
        co_return CheckResult::failure(parsed.error);
    if (!parsed.newest || ReleaseFeed::compareVersions(parsed.newest->displayVersionString,
                                                       settings.currentVersion) <= 0)
        co_return CheckResult::upToDate();
    co_return CheckResult::found(*parsed.newest);
}

QCoro::Task<> Updater::runCheck(bool userInitiated) {
    const QPointer<Updater> self(this);
    setChecking(true);
    const CheckResult result = co_await check();
    if (!self)
        co_return;
    setChecking(false);
    userInitiated = std::exchange(userWaiting_, false) || userInitiated;

    if (result.kind == CheckResult::Kind::updateFound && delegate_)
        delegate_->didFindValidUpdate(*this, result.item);
    if (userInitiated) {
        switch (result.kind) {
        case CheckResult::Kind::upToDate:
            userInterface().showUpToDate(settings_.currentVersion);
            break;
        case CheckResult::Kind::updateFound:
            userInterface().showUpdateFound(result.item, settings_.currentVersion);
            break;
        case CheckResult::Kind::failed:
            userInterface().showError(result.error);
            break;
        }
    } else if (result.kind == CheckResult::Kind::updateFound &&
               result.item.displayVersionString != UpdaterUserDefaults::lastAnnouncedVersion()) {
        UpdaterUserDefaults::setLastAnnouncedVersion(result.item.displayVersionString);
        userInterface().showUpdateFound(result.item, settings_.currentVersion);
    }
    emit checkFinished(result, userInitiated);
}

void Updater::setChecking(bool checking) {
    const bool before = canCheckForUpdates();
    checking_ = checking;
    if (canCheckForUpdates() != before)
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

UpdaterUserInterface& Updater::userInterface() {
    if (userInterface_)
        return *userInterface_;
    if (!ownDialogs_)
        ownDialogs_ = std::make_unique<UpdateDialogs>();
    return *ownDialogs_;
}

} // namespace Updates
