#pragma once

#include "Updater/FeedSettings.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace Updates {

// Fetches the small files of a feed: HTTPS only (plain HTTP to a loopback address, for tests),
// never following a redirect away from HTTPS nor more than five of them, within the settings'
// time and size limits.
// Make one per check: Qt's connection cache keeps the TLS settings of the first request to a
// host, so a manager that outlived a change of trusted certificates would ignore it.
class FeedFetcher {
public:
    struct Result {
        QByteArray body;
        // Set when nothing usable came back.
        QString error;
    };

    explicit FeedFetcher(const FeedSettings& settings);

    // `what` names the file in the messages ("The update feed", "The update feed's signature").
    QCoro::Task<Result> fetch(QUrl url, qint64 maxBytes, QString what);

    // Whether a feed may be fetched from this address at all.
    static bool isAllowedAddress(const QUrl& url);

private:
    const FeedSettings& settings_;
    QNetworkAccessManager manager_;
};

} // namespace Updates
