#pragma once

#include <QDateTime>
#include <QString>

namespace Updates {

// What the updater keeps in the user defaults: the two flags read when it starts, the last
// version a background check announced (each version is announced once) and the publication time
// of the newest feed seen.
class UpdaterUserDefaults {
public:
    static bool hasLaunchedBefore();
    static void setHasLaunchedBefore(bool value);
    static bool automaticallyChecksForUpdates();
    static void setAutomaticallyChecksForUpdates(bool value);
    static QString lastAnnouncedVersion();
    static void setLastAnnouncedVersion(const QString& version);
    // The publication time of the newest signed feed seen (an older one is refused).
    static QDateTime newestFeedTime();
    // Keeps the later of `time` and what is kept.
    static void setNewestFeedTime(const QDateTime& time);
};

} // namespace Updates
