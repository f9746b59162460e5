#pragma once

#include "Updater/FeedSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// A real HTTPS feed server on 127.0.0.1 (tests/Updater/feed_server.py) with a certificate and
// an Ed25519 signing key made with openssl when it starts. See feed_server.py for its special
// paths (/hang/, /redirect-http/, /redirect-https/).
class FeedServer {
public:
    enum class Signature { valid, wrongKey, none, oversized };

    FeedServer();
    ~FeedServer();

    // Empty when the server could not be started; the reason is in error().
    bool isRunning() const { return port_ != 0; }
    QString error() const { return error_; }

    QUrl url(const QString& path) const;
    // Serves `feed` as <name>/releases.xml, with <name>/releases.xml.sig as asked.
    QUrl publish(const QString& name, const QByteArray& feed,
                 Signature signature = Signature::valid);

    // The raw 32-byte public key of the signing key.
    QByteArray publicKey() const { return publicKey_; }
    // Settings that trust this server's certificate and key, with a short timeout.
    Updates::FeedSettings settings(const QUrl& feedUrl,
                                   const QString& currentVersion = QStringLiteral("2.0")) const;

    // A loopback port nobody listens on.
    static quint16 unusedPort();

    // A releases file with these <release> elements inside <releases>, published at `generated`
    // (none when invalid).
    static QByteArray releases(const QByteArray& elements,
                               const QDateTime& generated = published());
    // The one publication time of the tests' feeds: an hour before the tests started.
    static QDateTime published();

private:
    bool openssl(const QStringList& arguments);
    QByteArray sign(const QString& file, const QString& key);

    QTemporaryDir dir_;
    QProcess server_;
    QByteArray publicKey_;
    QList<QSslCertificate> certificates_;
    quint16 port_ = 0;
    QString error_;
};
