#include "Updater/FeedSettings.h"

namespace Updates {

FeedSettings FeedSettings::fromBundleInfo(const QVariantMap& info) {
    FeedSettings settings;
    settings.checksEnabled = info.value(QStringLiteral("MivoltUpdateChecks"), true).toBool();
    settings.feedUrl = QUrl(info.value(QStringLiteral("MivoltUpdateFeedURL")).toString());
    settings.publicKey = QByteArray::fromBase64(
        info.value(QStringLiteral("MivoltUpdatePublicKey")).toString().toLatin1());
    settings.currentVersion = info.value(QStringLiteral("CFBundleShortVersionString")).toString();
    return settings;
}

QUrl FeedSettings::signatureUrl() const {
    QUrl url = feedUrl;
    url.setPath(url.path() + QStringLiteral(".sig"));
    return url;
}

} // namespace Updates
