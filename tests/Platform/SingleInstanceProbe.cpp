// A start of an application with one instance per user, for the tests that run as other users:
// prints whether it became the instance or handed its request over, then every request and
// refusal it hears, until it is handed "quit".
#include "Platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: single-instance-probe KEY [REQUEST]\n", stderr);
        return 2;
    }
    const auto say = [](const QString& line) {
        std::fputs(qPrintable(line + u'\n'), stdout);
        std::fflush(stdout);
    };
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.claim(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("reopen"))) {
        say(QStringLiteral("handed over"));
        return 0;
    }
    say(QStringLiteral("instance at %1").arg(instance.serverName()));
    QObject::connect(&instance, &SingleInstance::reopenRequested,
                     [&] { say(QStringLiteral("request: reopen")); });
    QObject::connect(&instance, &SingleInstance::requestReceived, [&](const QString& request) {
        say(QStringLiteral("request: ") + request);
        if (request == u"quit")
            QCoreApplication::quit();
    });
    QObject::connect(&instance, &SingleInstance::connectionRefused,
                     [&](const QString& why) { say(QStringLiteral("refused: ") + why); });
    return QCoreApplication::exec();
}
