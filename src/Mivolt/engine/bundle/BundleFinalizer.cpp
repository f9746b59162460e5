#include "engine/bundle/BundleFinalizer.h"

#include "engine/bundle/BundleDirectory.h"
#include "engine/bundle/mp4/Mp4Finalizer.h"
#include "engine/gst/Logging.h"
#include "engine/gst/WorkerThread.h"

namespace BundleFinalizer {

Outcome finalize(const BundleDirectory& bundle, const QStringList& files) {
    Outcome outcome;
    for (const QString& file : files) {
        if (!bundle.contains(file))
            continue; // a stream that never delivered made no file
        const Mp4Finalizer::Result r = Mp4Finalizer::finalize(bundle.fd(), file.toStdString());
        if (r.outcome == Mp4Finalizer::Outcome::empty)
            outcome.empty << file;
        else if (r.outcome != Mp4Finalizer::Outcome::failed)
            outcome.kept << file;
        if (r.outcome == Mp4Finalizer::Outcome::failed) {
            outcome.failed << file;
            const QString why =
                QStringLiteral("%1 not finalised: %2").arg(file, QString::fromStdString(r.error));
            qCWarning(lcRecording).noquote() << why;
            outcome.detail += (outcome.detail.isEmpty() ? QString() : QStringLiteral("; ")) + why;
        }
    }
    return outcome;
}

QCoro::Task<Outcome> finalizeInBackground(std::shared_ptr<const BundleDirectory> bundle,
                                          QStringList files) {
    auto outcome = std::make_shared<Outcome>();
    // (A named task: GCC 12 destroys temporaries of a co_await expression twice.)
    QCoro::Task<> finalizing =
        WorkerThread::run([bundle, files, outcome] { *outcome = finalize(*bundle, files); });
    co_await finalizing;
    co_return *outcome;
}

} // namespace BundleFinalizer
