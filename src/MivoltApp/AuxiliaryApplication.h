#pragma once

#include <QString>

class QProcess;

namespace MivoltApp {

// The bundle's auxiliary executable, MivoltApp-Velnor: the Velnor style in a process of its own.
class AuxiliaryApplication {
public:
    // Next to the launcher, installed as in the build tree.
    static QString velnorExecutable();

    // Starts `program` and returns at once. Prints "Done" on standard output when the child
    // has exited (whatever its status), or "Error launching the application: ..." when it
    // cannot start. The child is never stopped by the launcher. It gets the launcher's whole
    // environment and standard input, output and error, no other descriptor. The returned process
    // deletes itself once it has printed its line.
    static QProcess* open(const QString& program);
};

} // namespace MivoltApp
