#pragma once

#include <QString>
#include <QStringList>

// Recordings that did not end cleanly (the process was killed, the machine lost power) leave a
// bundle whose files are playable but fragmented and whose manifest says it is still recording.
// Recovery finalises such a bundle: its files become normal MP4s with every recorded sample, and
// the manifest says it was recovered. A bundle another running process records into is never
// touched. Blocking file work: call it off the GUI thread.
namespace MVBundleRecovery {

struct Result {
    enum class Outcome {
        recovered, // the files were finalised, the manifest updated
        notNeeded, // the bundle ended cleanly (or was recovered before)
        inUse,     // a running process records into it
        empty,     // the process died before anything was recorded: marked as such, once
        failed,    // not a bundle, or its files could not be finalised (see message)
    };
    Outcome outcome = Outcome::failed;
    QString bundlePath;
    QString message; // a line for the user
};

// Any thread.
Result recover(const QString& bundleDirectory);
// The bundles directly in `directory` (e.g. the temporary directory) that belong to this user and
// did not end cleanly. Any thread.
QStringList unfinishedBundles(const QString& directory);

} // namespace MVBundleRecovery
