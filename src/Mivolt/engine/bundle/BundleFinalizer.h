#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

class BundleDirectory;

// Turns the media files of a bundle, written as fragments while recording, into normal MP4s
// (the index at the front, durations in the headers) holding every complete sample. A file that
// cannot be finalised (a full disk) stays as it was: fragmented, and playable.
namespace BundleFinalizer {

struct Outcome {
    QStringList failed; // the files that were left as they were
    QStringList empty;  // files that ended before their header was whole: nothing recorded
    QStringList kept;   // files with samples, finalised now or before
    QString detail;     // why, for the debug description
};

// Blocking file work: a worker thread, or a process about to end.
Outcome finalize(const BundleDirectory& bundle, const QStringList& files);
// The same on a worker thread; resumes on the calling (main) thread.
QCoro::Task<Outcome> finalizeInBackground(std::shared_ptr<const BundleDirectory> bundle,
                                          QStringList files);

} // namespace BundleFinalizer
