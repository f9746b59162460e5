#include "MivoltApp_Velnor/StandaloneApplication.h"

#include "MivoltApp_Velnor/AppDelegate.h"
#include "Platform/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMetaObject>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace MivoltApp_Velnor {

int StandaloneApplication::run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mivolt"));
    QApplication::setApplicationName(QStringLiteral("MivoltApp-Velnor"));
    QApplication::setApplicationVersion(QStringLiteral(MIVOLT_VERSION));
    // A tray application: its panels and alerts come and go, the process stays.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate(
        "MivoltApp-Velnor",
        "Records the screen, the camera and the microphone from a tray icon.\n"
        "Click the icon to show the panels; recordings are opened when they are finished."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app); // --help and --version print and exit here

    // Started again while running: the running instance gets a reopen, this one leaves.
    SingleInstance instance(QStringLiteral("MivoltApp-Velnor"));
    if (!instance.claim()) {
        std::fputs("MivoltApp-Velnor is already running.\n", stderr);
        return 0;
    }

    AppDelegate delegate;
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

} // namespace MivoltApp_Velnor
