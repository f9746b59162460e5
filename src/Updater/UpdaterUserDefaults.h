#pragma once

#include <QString>

namespace Updates {

// What the updater keeps in the user defaults: the two flags read when it starts, and the last
// version a background check announced (each version is announced once).
class UpdaterUserDefaults {
public:
    static bool hasLaunchedBefore();
    static void setHasLaunchedBefore(bool value);
    static bool automaticallyChecksForUpdates();
    static void setAutomaticallyChecksForUpdates(bool value);
    static QString lastAnnouncedVersion();
    static void setLastAnnouncedVersion(const QString& version);
};

} // namespace Updates
