#include "Updater/Updater.h"

#include "Platform/DetachedTask.h"
#include "Updater/FeedFetcher.h"
#include "Updater/FeedSignature.h"
#include "Updater/ReleaseFeed.h"
#include "Updater/UpdateDelegate.h"
#include "Updater/UpdateDialogs.h"
#include "Updater/UpdaterUserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <utility>

namespace Updates {

namespace {

constexpr qsizetype publicKeyBytes = 32;
// A detached Ed25519 signature is 64 bytes; anything much larger is not one.
constexpr qint64 maxSignatureBytes = 1024;

QString tr(const char* text) {
    return QCoreApplication::translate("Updates::Updater", text);
}

QString staleness(const QDateTime& generated, std::chrono::hours maxAge) {
    if (!generated.isValid())
        return tr("The update feed does not say when it was published (no \"generated\" time "
                  "on <releases>): an old copy could not be told from the current one.");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString when = generated.toUTC().toString(Qt::ISODate);
    const QDateTime newestSeen = UpdaterUserDefaults::newestFeedTime();
    if (newestSeen.isValid() && generated < newestSeen)
        return tr("The update feed was published at %1, before the one seen at %2: an older "
                  "copy is not used, it could hide newer releases.")
            .arg(when, newestSeen.toUTC().toString(Qt::ISODate));
    if (generated.secsTo(now) > qint64(std::chrono::seconds(maxAge).count()))
        return tr("The update feed was published at %1, more than %2 days ago: a copy that old "
                  "could hide newer releases.")
            .arg(when)
            .arg(maxAge.count() / 24);
    if (now.secsTo(generated) > 24 * 3600)
        return tr("The update feed says it was published at %1, later than now: its time "
                  "cannot be right.")
            .arg(when);
    return {};
}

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
        co_await fetcher.fetch(settings.feedUrl, settings.maxFeedBytes, tr("The update feed"));
    if (!feed.error.isEmpty())
        co_return CheckResult::failure(feed.error);
    const FeedFetcher::Result signature = co_await fetcher.fetch(
        settings.signatureUrl(), maxSignatureBytes, tr("The update feed's signature"));
    if (!signature.error.isEmpty())
        co_return CheckResult::failure(signature.error);
    // Nothing of the feed is parsed before its signature holds.
    if (!FeedSignature::verify(feed.body, signature.body, settings.publicKey))
        co_return CheckResult::failure(
            tr("The update feed is not signed by the publisher of this application."));

    const ReleaseFeed::Parsed parsed = ReleaseFeed::parse(feed.body);
    if (!parsed.error.isEmpty())
        co_return CheckResult::failure(parsed.error);
    // The signature covers the feed's time of publication: an old feed replayed (whose newest
    // release is older than what is out) is told apart from the current one by it.
    const QString stale = staleness(parsed.generated, settings.maxFeedAge);
    if (!stale.isEmpty())
        co_return CheckResult::failure(stale);
    UpdaterUserDefaults::setNewestFeedTime(parsed.generated);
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
