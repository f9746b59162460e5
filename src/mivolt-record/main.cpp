#include "RecordCommand.h"
#include "TerminationSignals.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    TerminationSignals::block();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    std::vector<char*> qtArgv = RecordCommand::qtArguments(argc, argv);
    int qtArgc = static_cast<int>(qtArgv.size()) - 1;
    QGuiApplication app(qtArgc, qtArgv.data());
    QCoreApplication::setOrganizationName(QStringLiteral("Mivolt")); // where user defaults live
    RecordCommand command;
    QObject::connect(&command, &RecordCommand::finished, &app, &QCoreApplication::exit);
    command.start(arguments);
    return app.exec();
}
