#include "Mivolt/MVBundleRecovery.h"

#include "Mivolt/MVError.h"
#include "Platform/Translator.h"
#include "engine/bundle/BundleDirectory.h"
#include "engine/bundle/BundleFinalizer.h"
#include "engine/bundle/BundleManifest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MVBundleRecovery {

namespace {

constexpr Translator tr("MVBundleRecovery");

// When the recording ended, as far as the files tell: the last time one was written.
QDateTime lastWritten(const BundleDirectory& bundle, const QStringList& files) {
    QDateTime latest;
    for (const QString& f : files) {
        struct stat st {};
        if (::fstatat(bundle.fd(), QFile::encodeName(f).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            latest = std::max(latest, QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec));
    }
    return latest.isValid() ? latest : QDateTime::currentDateTime();
}

} // namespace

Result recover(const QString& bundleDirectory) {
    using Outcome = Result::Outcome;
    const QString path = QDir::cleanPath(bundleDirectory);
    std::unique_ptr<BundleDirectory> bundle;
    try {
        bundle = BundleDirectory::openExisting(path);
    } catch (const MVError& e) {
        return {Outcome::failed, path, e.localizedDescription() + u' ' + e.debugDescription()};
    }
    if (!bundle)
        return {Outcome::inUse, path, tr("A running recording writes into it.")};
    std::optional<BundleManifest> manifest = BundleManifest::read(*bundle);
    if (!manifest)
        return {Outcome::failed, path, tr("It is not a recording: it has no readable manifest.")};
    if (manifest->state() == BundleManifest::State::recovered)
        return {Outcome::notNeeded, path, tr("The recording was recovered before.")};
    if (manifest->state() == BundleManifest::State::finished)
        return {Outcome::notNeeded, path, tr("The recording ended cleanly.")};

    const QStringList files = manifest->mediaFiles();
    const BundleFinalizer::Outcome finalized = BundleFinalizer::finalize(*bundle, files);
    if (!finalized.failed.isEmpty())
        return {Outcome::failed, path,
                tr("Its files could not be finished: %1").arg(finalized.detail)};
    if (!manifest->hasEndTime())
        manifest->setEndTime(lastWritten(*bundle, files));
    manifest->setState(BundleManifest::State::recovered);
    manifest->setNote(tr("Recovered after the recording process ended unexpectedly."));
    if (!manifest->write(*bundle))
        return {Outcome::failed, path, tr("Its manifest could not be written.")};
    return {Outcome::recovered, path, tr("The recording was recovered.")};
}

QStringList unfinishedBundles(const QString& directory) {
    QStringList bundles;
    const QDir dir(directory);
    const QStringList names = dir.entryList({QStringLiteral("*.mivolt")},
                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        struct stat st {};
        // Only the user's own folders; never one reached through a link.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        try {
            const auto bundle = BundleDirectory::openExisting(path);
            if (!bundle)
                continue; // being recorded
            const auto manifest = BundleManifest::read(*bundle);
            if (manifest && manifest->state() == BundleManifest::State::recording)
                bundles << path;
        } catch (const MVError&) {
        }
    }
    return bundles;
}

} // namespace MVBundleRecovery
