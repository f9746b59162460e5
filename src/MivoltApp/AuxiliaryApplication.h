#pragma once

#include <QProcessEnvironment>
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
    // cannot start. The child is never stopped by the launcher. The returned process deletes
    // itself once it has printed its line.
    static QProcess* open(const QString& program);

    // What a desktop child needs of `from` to reach the session (display, Wayland display, X
    // authority, runtime directory, session bus, home, locale) and nothing else. A child with no
    // environment at all could not open the display.
    static QProcessEnvironment sessionEnvironment(const QProcessEnvironment& from);
};

} // namespace MivoltApp
