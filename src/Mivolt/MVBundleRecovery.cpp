#include "Mivolt/MVBundleRecovery.h"

namespace MVBundleRecovery {

Result recover(const QString& bundleDirectory) {
    return Result{Result::Outcome::notNeeded, bundleDirectory, QString()};
}

QStringList unfinishedBundles(const QString&) {
    return {};
}

} // namespace MVBundleRecovery
