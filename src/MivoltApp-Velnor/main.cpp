// MivoltApp-Velnor: the Velnor demo style on its own, in its own process, without the launcher.
#include "MivoltApp_Velnor/AppDelegate.h"
#include "Platform/SingleInstance.h"

#include <QApplication>
#include <QMetaObject>
#include <QWindow>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A tray application: its panels and alerts come and go, the process stays.
    QApplication::setQuitOnLastWindowClosed(false);

    // Started again while running: the running instance gets a reopen, this one leaves.
    SingleInstance instance(QStringLiteral("MivoltApp-Velnor"));
    if (!instance.claim()) {
        std::fputs("MivoltApp-Velnor is already running.\n", stderr);
        return 0;
    }

    MivoltApp_Velnor::AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, [&] {
        // The tray icon sits inside the tray host's window, so it is not among these.
        const auto windows = QGuiApplication::topLevelWindows();
        const bool hasVisibleWindows =
            std::any_of(windows.begin(), windows.end(), [](QWindow* w) { return w->isVisible(); });
        delegate.applicationShouldHandleReopen(&app, hasVisibleWindows);
    });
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
