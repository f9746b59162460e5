#include "Updater/FeedFetcher.h"

#include "Platform/Translator.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace Updates {

namespace {

constexpr Translator tr("Updates::FeedFetcher");

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

constexpr int maxRedirects = 5;

} // namespace

FeedFetcher::FeedFetcher(const FeedSettings& settings)
    : settings_(settings) {
    manager_.setStrictTransportSecurityEnabled(true);
}

bool FeedFetcher::isAllowedAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http") &&
           (host == QLatin1String("localhost") || QHostAddress(host).isLoopback());
}

QCoro::Task<FeedFetcher::Result> FeedFetcher::fetch(QUrl url, qint64 maxBytes) {
    if (!isAllowedAddress(url))
        co_return Result{{},
                         tr("The update feed's address \"%1\" is not allowed: updates are only "
                            "fetched over HTTPS.")
                             .arg(url.toDisplayString())};

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    if (settings_.caCertificates) {
        // Replaces the trusted authorities; adding to them would drop the system's in Qt 6.4.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(*settings_.caCertificates);
        request.setSslConfiguration(tls);
    }

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(manager_.get(request));
    QNetworkReply* const r = reply.get();
    // Every connection below ends with this frame, before the reply is deleted.
    const QObject scope;
    QByteArray body;
    QString refusal;
    // Aborting finishes the reply at once, which would end this frame inside the caller's
    // signal; the abort waits for the event loop instead.
    const auto refuse = [&](const QString& reason) {
        if (!refusal.isEmpty())
            return;
        refusal = reason;
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    };

    QObject::connect(r, &QNetworkReply::redirected, &scope, [&, r](const QUrl& target) {
        // The plain-HTTP exception is for the configured loopback address only.
        if (r->url().resolved(target).scheme() == QLatin1String("https"))
            emit r->redirectAllowed();
        else
            refuse(tr("The update server redirected to an address that is not HTTPS (%1).")
                       .arg(target.toDisplayString()));
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, &scope, [&, r] {
        bool known = false;
        const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > maxBytes)
            refuse(tr("The update feed is larger than %1 bytes.").arg(maxBytes));
    });
    QObject::connect(r, &QNetworkReply::readyRead, &scope, [&, r] {
        if (!refusal.isEmpty())
            return;
        body += r->readAll();
        if (body.size() > maxBytes)
            refuse(tr("The update feed is larger than %1 bytes.").arg(maxBytes));
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &scope,
                     [&] { refuse(tr("The update server did not answer in time.")); });
    deadline.start(settings_.timeout);

    co_await qCoro(r, &QNetworkReply::finished);

    if (refusal.isEmpty() && r->error() == QNetworkReply::NoError) {
        body += r->readAll();
        if (body.size() > maxBytes)
            refusal = tr("The update feed is larger than %1 bytes.").arg(maxBytes);
    }
    if (!refusal.isEmpty())
        co_return Result{{}, refusal};
    if (r->error() != QNetworkReply::NoError)
        co_return Result{{}, tr("The update feed could not be fetched: %1").arg(r->errorString())};
    co_return Result{std::move(body), {}};
}

} // namespace Updates
