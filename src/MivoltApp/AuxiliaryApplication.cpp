#include "MivoltApp/AuxiliaryApplication.h"

#include "Platform/StandardOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

namespace MivoltApp {

namespace {

bool isSessionVariable(const QString& name) {
    static const QStringList names{
        QStringLiteral("DISPLAY"),
        QStringLiteral("WAYLAND_DISPLAY"),
        QStringLiteral("XAUTHORITY"),
        QStringLiteral("XDG_RUNTIME_DIR"),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("HOME"),
        QStringLiteral("LANG"),
        QStringLiteral("LANGUAGE"),
    };
    return names.contains(name) || name.startsWith(QLatin1String("LC_"));
}

} // namespace

QString AuxiliaryApplication::velnorExecutable() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("MivoltApp-Velnor"));
}

QProcessEnvironment AuxiliaryApplication::sessionEnvironment(const QProcessEnvironment& from) {
    QProcessEnvironment session;
    for (const QString& name : from.keys())
        if (isSessionVariable(name))
            session.insert(name, from.value(name));
    return session;
}

QProcess* AuxiliaryApplication::open(const QString& program) {
    // Parentless: it lives as long as its child, and goes away with it.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setProcessEnvironment(sessionEnvironment(QProcessEnvironment::systemEnvironment()));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    QObject::connect(process, &QProcess::finished, process, [process] {
        StandardOutput::printLine(stdout, QStringLiteral("Done"));
        process->deleteLater();
    });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            StandardOutput::printLine(stdout, QStringLiteral("Error launching the application: ") +
                                                  process->errorString());
            process->deleteLater();
        });
    process->start();
    return process;
}

} // namespace MivoltApp
