#include "RecordTool.h"

#include "Platform/DisplayLoss.h"
#include "Platform/QtPlatformStartGuard.h"
#include "Platform/WaylandSession.h"
#include "Platform/X11Display.h"
#include "RecordArguments.h"
#include "RecordCommand.h"
#include "RepairCommand.h"
#include "TerminationSignals.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

void printError(const QString& message) {
    std::fputs(qPrintable(QStringLiteral("mivolt-record: %1\n").arg(message)), stderr);
}

// The arguments for QGuiApplication: without --display, which Qt would take as the X display's
// name.
std::vector<char*> qtArguments(int argc, char** argv) {
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--display") == 0 || std::strcmp(argv[i], "-display") == 0) {
            ++i; // and its value
            continue;
        }
        if (std::strncmp(argv[i], "--display=", 10) == 0 ||
            std::strncmp(argv[i], "-display=", 9) == 0)
            continue;
        kept.push_back(argv[i]);
    }
    kept.push_back(nullptr);
    return kept;
}

int record(int argc, char** argv, const RecordArguments& arguments) {
    // The screens come from the X display where there is one; the portal needs none.
    WaylandSession::apply(WaylandSession::forScreensOnly(argc, argv));
    std::optional<QtPlatformStartGuard> guard;
    if (X11Display::isQtPlatform(argc, argv)) {
        const QString problem = X11Display::connectionProblem(qgetenv("DISPLAY"));
        if (!problem.isEmpty()) {
            printError(problem);
            return 1;
        }
        guard.emplace(QStringLiteral("mivolt-record"), qgetenv("DISPLAY"));
    }
    std::vector<char*> qtArgv = qtArguments(argc, argv);
    int qtArgc = static_cast<int>(qtArgv.size()) - 1;
    QGuiApplication app(qtArgc, qtArgv.data());
    guard.reset();
    // The engine's warnings carry GStreamer's debug details; a command line tells the user what
    // happened in its own last line. QT_LOGGING_RULES turns them back on.
    QLoggingCategory::setFilterRules(QStringLiteral("mivolt.recording.warning=false"));
    QCoreApplication::setOrganizationName(QStringLiteral("Mivolt")); // where user defaults live
    RecordCommand command;
    DisplayLoss::install([&command] { command.displayLost(); },
                         [&command] { command.displayLostWhileStuck(); });
    QObject::connect(&command, &RecordCommand::finished, &app, &QCoreApplication::exit);
    command.start(arguments);
    return QGuiApplication::exec();
}

} // namespace

int RecordTool::run(int argc, char** argv) {
    TerminationSignals::block();
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    const RecordArguments arguments = RecordArguments::parse(list);
    switch (arguments.action) {
    case RecordArguments::Action::invalid:
        printError(arguments.error);
        return 2;
    case RecordArguments::Action::help: {
        const QCoreApplication app(argc, argv);
        std::fputs(qPrintable(RecordArguments::helpText()), stdout);
        return 0;
    }
    case RecordArguments::Action::version:
        std::fputs(qPrintable(RecordArguments::versionText() + u'\n'), stdout);
        return 0;
    case RecordArguments::Action::repair: {
        const QCoreApplication app(argc, argv);
        TerminationSignals::unblock();
        return RepairCommand::run(arguments.bundles);
    }
    case RecordArguments::Action::list:
    case RecordArguments::Action::permissions:
    case RecordArguments::Action::requestScreenRecording:
    case RecordArguments::Action::record:
        break;
    }
    return record(argc, argv, arguments);
}
