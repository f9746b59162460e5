#pragma once

#include "Updater/UpdateItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace Updates {

// An AppStream releases file (<releases> with <release version date type> entries), read with
// libappstream. Only call it on bytes whose signature has been checked.
class ReleaseFeed {
public:
    struct Parsed {
        // The greatest stable version; none when the feed lists development releases only.
        std::optional<UpdateItem> newest;
        // Set when the feed cannot be used: it does not parse, lists no release, or a release
        // has no version.
        QString error;
        // When the feed was published: the "generated" attribute of <releases> (ISO 8601 with
        // a zone), invalid when it has none.
        QDateTime generated;
    };

    static Parsed parse(const QByteArray& data);

    // AppStream's version order: negative, zero or positive as a is older, equal or newer.
    static int compareVersions(const QString& a, const QString& b);

private:
    static Parsed parseReleases(const QByteArray& data);
};

} // namespace Updates
