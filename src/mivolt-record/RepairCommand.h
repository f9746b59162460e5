#pragma once

#include <QStringList>

// mivolt-record --repair: finishes the bundles of recordings that did not end cleanly, one line
// per bundle on standard output. Blocking file work, for a process without a GUI.
class RepairCommand {
public:
    // 0 when every bundle was recovered or needed nothing, else 1.
    static int run(const QStringList& bundleDirectories);
};
