#include "Updater/UpdaterUserDefaults.h"

#include "Platform/UserDefaults.h"

namespace Updates {

namespace {
const QString hasLaunchedBeforeKey = QStringLiteral("Updates/hasLaunchedBefore");
const QString automaticChecksKey = QStringLiteral("Updates/automaticallyChecksForUpdates");
const QString lastAnnouncedKey = QStringLiteral("Updates/lastAnnouncedVersion");
const QString newestFeedKey = QStringLiteral("Updates/newestFeedTime");
} // namespace

bool UpdaterUserDefaults::hasLaunchedBefore() {
    return UserDefaults::value(hasLaunchedBeforeKey, false).toBool();
}

void UpdaterUserDefaults::setHasLaunchedBefore(bool value) {
    UserDefaults::setValue(hasLaunchedBeforeKey, value);
}

bool UpdaterUserDefaults::automaticallyChecksForUpdates() {
    return UserDefaults::value(automaticChecksKey, false).toBool();
}

void UpdaterUserDefaults::setAutomaticallyChecksForUpdates(bool value) {
    UserDefaults::setValue(automaticChecksKey, value);
}

QString UpdaterUserDefaults::lastAnnouncedVersion() {
    return UserDefaults::value(lastAnnouncedKey).toString();
}

void UpdaterUserDefaults::setLastAnnouncedVersion(const QString& version) {
    UserDefaults::setValue(lastAnnouncedKey, version);
}

QDateTime UpdaterUserDefaults::newestFeedTime() {
    return QDateTime::fromString(UserDefaults::value(newestFeedKey).toString(), Qt::ISODate);
}

void UpdaterUserDefaults::setNewestFeedTime(const QDateTime& time) {
    const QDateTime kept = newestFeedTime();
    if (time.isValid() && (!kept.isValid() || time > kept))
        UserDefaults::setValue(newestFeedKey, time.toUTC().toString(Qt::ISODate));
}

} // namespace Updates
