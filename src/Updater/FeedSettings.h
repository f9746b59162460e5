#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace Updates {

// Where the updater looks for releases and how far it trusts what it gets.
struct FeedSettings {
    // Off in distribution packages, whose package manager updates the application.
    bool checksEnabled = true;
    // The releases file; its detached signature is the same address with ".sig" appended.
    // Empty: no feed is configured, and a check says so.
    QUrl feedUrl;
    // The Ed25519 public key (32 raw bytes) that signs the feed.
    QByteArray publicKey;
    // The version this application is, compared with the feed's releases.
    QString currentVersion;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    qint64 maxFeedBytes = 1024 * 1024;
    // A feed published longer ago than this is refused: a copy that old may hide newer releases.
    std::chrono::hours maxFeedAge{24 * 30};
    // Trusted certificate authorities instead of the system's (tests only: production leaves the
    // TLS configuration alone).
    std::optional<QList<QSslCertificate>> caCertificates;

    // From a bundle's information dictionary: "MivoltUpdateChecks", "MivoltUpdateFeedURL",
    // "MivoltUpdatePublicKey" (base64) and "CFBundleShortVersionString".
    static FeedSettings fromBundleInfo(const QVariantMap& info);

    // The address of the feed's signature.
    QUrl signatureUrl() const;
};

} // namespace Updates
