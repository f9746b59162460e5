#include "RecordCommand.h"
#include "TerminationSignals.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    TerminationSignals::block();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mivolt-record"));
    RecordCommand command;
    QObject::connect(&command, &RecordCommand::finished, &app, &QCoreApplication::exit);
    command.start(QCoreApplication::arguments());
    return app.exec();
}
