#include "MivoltApp_Velnor/StandaloneApplication.h"

#include "MivoltApp_Velnor/AppDelegate.h"
#include "Platform/GuiApplicationStart.h"
#include "Platform/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMetaObject>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace MivoltApp_Velnor {

namespace {

void setApplicationNames() {
    QCoreApplication::setOrganizationName(QStringLiteral("Mivolt"));
    QCoreApplication::setApplicationName(QStringLiteral("MivoltApp-Velnor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIVOLT_VERSION));
}

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QCoreApplication::translate(
        "MivoltApp-Velnor",
        "Records the screen, the camera and the microphone from a tray icon.\n"
        "Click the icon to show the panels; recordings are opened when they are finished."));
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

int StandaloneApplication::run(int argc, char** argv) {
    GuiApplicationStart start(QStringLiteral("MivoltApp-Velnor"), describe, setApplicationNames);
    if (const std::optional<int> status = start.beforeApplication(argc, argv))
        return *status;
    QApplication app(argc, argv);
    start.applicationCreated();
    setApplicationNames();
    // A tray application: its panels and alerts come and go, the process stays.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(QApplication::arguments())) {
        start.printError(parser.errorText());
        return 2;
    }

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
