#include "Platform/GuiApplicationStart.h"

#include "Platform/WaylandSession.h"
#include "Platform/X11Display.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <utility>

GuiApplicationStart::GuiApplicationStart(QString executable,
                                         std::function<void(QCommandLineParser&)> describe,
                                         std::function<void()> setApplicationNames)
    : executable_(std::move(executable))
    , describe_(std::move(describe))
    , setApplicationNames_(std::move(setApplicationNames)) {}

std::optional<int> GuiApplicationStart::beforeApplication(int argc, char** argv) {
    if (const std::optional<int> status = answerWithoutDisplay(argc, argv))
        return status;
    // In a Wayland session the windows run on XWayland, where panels can place themselves (a
    // child started from here inherits the choice).
    const WaylandSession::Platform platform = WaylandSession::forWindows(argc, argv);
    if (!platform.problem.isEmpty()) {
        printError(platform.problem);
        return 1;
    }
    WaylandSession::apply(platform);
    if (!X11Display::isQtPlatform(argc, argv))
        return std::nullopt;
    const QByteArray display = X11Display::nameFor(argc, argv);
    const QString problem = X11Display::connectionProblem(display);
    if (!problem.isEmpty()) {
        printError(problem);
        return 1;
    }
    guard_.emplace(executable_, display);
    return std::nullopt;
}

void GuiApplicationStart::applicationCreated() {
    guard_.reset();
}

void GuiApplicationStart::printError(const QString& message) const {
    std::fputs(qPrintable(QStringLiteral("%1: %2\n").arg(executable_, message)), stderr);
}

// Other arguments wait for the GUI application, which takes Qt's own options out first; unknown
// options are judged there too.
std::optional<int> GuiApplicationStart::answerWithoutDisplay(int argc, char** argv) const {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe_(parser);
    parser.parse(arguments);
    const bool help =
        parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    if (!help && !parser.isSet(QStringLiteral("version")))
        return std::nullopt;
    const QCoreApplication app(argc, argv);
    setApplicationNames_();
    const QString text =
        help ? parser.helpText()
             : QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion());
    std::fputs(qPrintable(text), stdout);
    return 0;
}
