#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace MivoltApp_Velnor {

// Ends the process on the spot, for "Quit App". Nothing is stopped or torn down first, not even a
// running recording (its files stay playable up to the last fragment written).
// In QML: the singleton `ProcessExit`.
class ProcessExit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Flushes standard output and error, then exits with `status` without running destructors:
    // other threads (a recording pipeline) may still be running, and tearing down static objects
    // under them could crash and turn the exit status into a failure.
    Q_INVOKABLE [[noreturn]] void exit(int status);
};

} // namespace MivoltApp_Velnor
