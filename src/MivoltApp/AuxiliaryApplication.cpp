#include "MivoltApp/AuxiliaryApplication.h"

#include "Platform/StandardOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace MivoltApp {

namespace {

// In the child, between fork and exec: every descriptor above standard error is closed at exec,
// whoever opened it (GStreamer makes socket pairs without close-on-exec, PulseAudio a memfd).
// Marking them close-on-exec rather than closing them keeps QProcess's own pipe, which reports a
// failed exec to the parent. Only async-signal-safe calls here.
void closeInheritedDescriptors() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (rlim_t fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0)
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

QString AuxiliaryApplication::velnorExecutable() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("MivoltApp-Velnor"));
}

QProcess* AuxiliaryApplication::open(const QString& program) {
    // Parentless: it lives as long as its child, and goes away with it.
    auto* process = new QProcess;
    process->setProgram(program);
    // The launcher's whole environment: the audio server, the temporary folder, the user's Qt and
    // GTK settings are all the user's choice, not only the display and the bus.
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process->setChildProcessModifier(closeInheritedDescriptors);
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
