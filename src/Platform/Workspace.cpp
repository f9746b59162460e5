#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

Workspace::Opener& opener() {
    static Workspace::Opener o;
    return o;
}

// xdg-open answers at once when it hands the file to a desktop's opener, but runs some
// applications itself and returns only when they end: one still running by then has the file.
constexpr std::chrono::seconds stillOpening{5};

} // namespace

bool Workspace::open(const QUrl& url) {
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void Workspace::open(const QUrl& url, std::function<void(bool opened)> done) {
    if (opener()) {
        const bool opened = opener()(url);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), opened] { done(opened); },
            Qt::QueuedConnection);
        return;
    }
    // Parentless: it lives until xdg-open ends, also after it has answered.
    auto* process = new QProcess;
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto tell = [answer](bool opened) {
        if (*answer)
            std::exchange(*answer, {})(opened);
    };
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell](int code, QProcess::ExitStatus status) {
                         tell(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, tell](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         tell(false);
                         process->deleteLater();
                     });
    QTimer::singleShot(stillOpening, process, [tell] { tell(true); });
    process->start();
}

void Workspace::setOpener(Opener o) {
    opener() = std::move(o);
}
