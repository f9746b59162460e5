// MivoltApp-Velnor: the Velnor demo style on its own, in its own process, without the launcher.
#include "MivoltApp_Velnor/AppDelegate.h"

#include <QApplication>
#include <QMetaObject>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A tray application: its panels and alerts come and go, the process stays.
    QApplication::setQuitOnLastWindowClosed(false);

    MivoltApp_Velnor::AppDelegate delegate;
    // Launching has finished once the event loop runs.
    QMetaObject::invokeMethod(
        &app,
        [&] {
            delegate.applicationDidFinishLaunching(
                {QStringLiteral("ApplicationDidFinishLaunching"), &app});
        },
        Qt::QueuedConnection);
    return QApplication::exec();
}
