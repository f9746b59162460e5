#pragma once

#include <QVariantMap>

namespace MivoltApp {

// The launcher's information dictionary, written by the build: "CFBundleName",
// "CFBundleShortVersionString", "CFBundleVersion", the product page ("MivoltProductPage") and
// the updater's settings ("MivoltUpdateChecks", "MivoltUpdateFeedURL", "MivoltUpdatePublicKey").
class BundleInfo {
public:
    static const QVariantMap& main();
};

} // namespace MivoltApp
