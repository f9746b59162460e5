#include "MivoltApp_Velnor/BundleRecoveryAtLaunch.h"

#include "Mivolt/MVBundleRecovery.h"
#include "MivoltApp_Velnor/StandardOutput.h"

#include <QThread>

namespace MivoltApp_Velnor {

namespace {

// The line for the user, if the outcome needs one: a bundle that needed nothing or that another
// process records into is no news.
QString lineFor(const MVBundleRecovery::Result& r) {
    using Outcome = MVBundleRecovery::Result::Outcome;
    if (r.outcome == Outcome::recovered)
        return QStringLiteral("Recovered recording: %1").arg(r.bundlePath);
    if (r.outcome == Outcome::failed)
        return QStringLiteral("Could not recover recording %1: %2").arg(r.bundlePath, r.message);
    return {};
}

} // namespace

BundleRecoveryAtLaunch::BundleRecoveryAtLaunch(QObject* parent)
    : QObject(parent) {}

BundleRecoveryAtLaunch* BundleRecoveryAtLaunch::start(QObject* parent, const QString& directory) {
    auto* recovery = new BundleRecoveryAtLaunch(parent);
    // The worker posts to the object on the main thread. The object outlives the worker (its
    // destructor waits for it), and posted calls die with the object.
    recovery->worker_.reset(QThread::create([recovery, directory,
                                             cancelled = recovery->cancelled_] {
        const QStringList bundles =
            directory.isEmpty() ? QStringList() : MVBundleRecovery::unfinishedBundles(directory);
        for (const QString& bundle : bundles) {
            if (*cancelled)
                break;
            MVBundleRecovery::Result result = MVBundleRecovery::recover(bundle);
            if (result.bundlePath.isEmpty())
                result.bundlePath = bundle;
            const QString line = lineFor(result);
            if (!line.isEmpty())
                QMetaObject::invokeMethod(
                    recovery, [recovery, line] { recovery->report(line); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            recovery, [recovery] { emit recovery->finished(); }, Qt::QueuedConnection);
    }));
    recovery->worker_->start();
    return recovery;
}

BundleRecoveryAtLaunch::~BundleRecoveryAtLaunch() {
    *cancelled_ = true;
    worker_->wait();
}

void BundleRecoveryAtLaunch::report(const QString& line) {
    printLine(line);
}

} // namespace MivoltApp_Velnor
