#include "MivoltApp_Velnor/StandaloneApplication.h"

#include "MivoltApp_Velnor/AppDelegate.h"
#include "Platform/QtPlatformStartGuard.h"
#include "Platform/SingleInstance.h"
#include "Platform/WaylandSession.h"
#include "Platform/X11Display.h"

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

void printError(const QString& message) {
    std::fputs(qPrintable(QStringLiteral("MivoltApp-Velnor: %1\n").arg(message)), stderr);
}

// --help and --version, answered without a GUI application (and so without a display). Other
// arguments wait for the GUI application, which takes Qt's own options out first.
std::optional<int> answerWithoutDisplay(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    parser.parse(arguments); // unknown options are judged later, see above
    const bool help =
        parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    if (!help && !parser.isSet(QStringLiteral("version")))
        return std::nullopt;
    const QCoreApplication app(argc, argv);
    setApplicationNames();
    const QString text =
        help ? parser.helpText()
             : QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion());
    std::fputs(qPrintable(text), stdout);
    return 0;
}

} // namespace

int StandaloneApplication::run(int argc, char** argv) {
    if (const std::optional<int> status = answerWithoutDisplay(argc, argv))
        return *status;
    // In a Wayland session the panels run on XWayland, where they can place themselves.
    const WaylandSession::Platform platform = WaylandSession::forWindows(argc, argv);
    if (!platform.problem.isEmpty()) {
        printError(platform.problem);
        return 1;
    }
    WaylandSession::apply(platform);
    std::optional<QtPlatformStartGuard> guard;
    if (X11Display::isQtPlatform(argc, argv)) {
        const QByteArray display = X11Display::nameFor(argc, argv);
        const QString problem = X11Display::connectionProblem(display);
        if (!problem.isEmpty()) {
            printError(problem);
            return 1;
        }
        guard.emplace(QStringLiteral("MivoltApp-Velnor"), display);
    }

    QApplication app(argc, argv);
    guard.reset();
    setApplicationNames();
    // A tray application: its panels and alerts come and go, the process stays.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(QApplication::arguments())) {
        printError(parser.errorText());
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
