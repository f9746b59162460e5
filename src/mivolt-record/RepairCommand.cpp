#include "RepairCommand.h"

#include "Mivolt/MVBundleRecovery.h"

#include <QFileInfo>

#include <cstdio>

namespace {

QString lineFor(const MVBundleRecovery::Result& r) {
    using Outcome = MVBundleRecovery::Result::Outcome;
    switch (r.outcome) {
    case Outcome::recovered:
        return QStringLiteral("recovered: %1").arg(r.bundlePath);
    case Outcome::notNeeded:
        return QStringLiteral("not needed: %1 (the recording ended cleanly)").arg(r.bundlePath);
    case Outcome::inUse:
        return QStringLiteral("in use: %1 (a running recording writes into it; left alone)")
            .arg(r.bundlePath);
    case Outcome::empty:
        return QStringLiteral("empty: %1 (nothing was recorded before the recording process "
                              "ended; marked as such)")
            .arg(r.bundlePath);
    case Outcome::failed:
        break;
    }
    return QStringLiteral("failed: %1: %2")
        .arg(r.bundlePath, r.message.isEmpty() ? QStringLiteral("unknown error") : r.message);
}

} // namespace

int RepairCommand::run(const QStringList& bundleDirectories) {
    using Outcome = MVBundleRecovery::Result::Outcome;
    int status = 0;
    for (const QString& directory : bundleDirectories) {
        MVBundleRecovery::Result result =
            MVBundleRecovery::recover(QFileInfo(directory).absoluteFilePath());
        if (result.bundlePath.isEmpty())
            result.bundlePath = directory;
        std::fputs(qPrintable(lineFor(result) + u'\n'), stdout);
        std::fflush(stdout);
        if (result.outcome != Outcome::recovered && result.outcome != Outcome::notNeeded &&
            result.outcome != Outcome::empty)
            status = 1;
    }
    return status;
}
