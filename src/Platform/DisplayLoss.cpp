#include "Platform/DisplayLoss.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex handlerMutex;
DisplayLoss::Handler installedHandler;
DisplayLoss::Handler installedStuck;
bool hooked = false;
QtMessageHandler previousHandler = nullptr;
std::atomic<bool> posted{false};
std::atomic<bool> handlerStarted{false};

// How long a thread other than the main one that reports the loss waits for the main thread to
// end the process.
constexpr auto mainThreadDeadline = std::chrono::seconds(5);

void forward(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

[[noreturn]] void endProcess() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// Main thread.
void handleOnce() {
    if (handlerStarted.exchange(true))
        return; // reported again while the handler runs
    DisplayLoss::Handler handler;
    {
        const std::lock_guard lock(handlerMutex);
        handler = installedHandler;
    }
    if (handler)
        handler();
    endProcess();
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!DisplayLoss::isConnectionLossMessage(type, message))
        return forward(type, context, message);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return handleOnce();
    // Returning here would let Xlib's default I/O error handler call exit(1) on this thread,
    // under the main thread's work.
    const bool first = !posted.exchange(true);
    if (first)
        QMetaObject::invokeMethod(app, &handleOnce, Qt::QueuedConnection);
    std::this_thread::sleep_for(mainThreadDeadline);
    if (first) {
        DisplayLoss::Handler stuck;
        {
            const std::lock_guard lock(handlerMutex);
            stuck = installedStuck;
        }
        if (stuck)
            stuck();
        else
            forward(type, context, message);
    }
    endProcess();
}

} // namespace

void DisplayLoss::install(Handler handler, Handler stuck) {
    const std::lock_guard lock(handlerMutex);
    installedHandler = std::move(handler);
    installedStuck = std::move(stuck);
    if (!hooked) {
        previousHandler = qInstallMessageHandler(onMessage);
        hooked = true;
    }
}

bool DisplayLoss::isConnectionLossMessage(QtMsgType type, const QString& message) {
    return type == QtWarningMsg &&
           (message.startsWith(QLatin1String("The X11 connection broke")) ||
            message.startsWith(QLatin1String("The Wayland connection broke")) ||
            message.startsWith(QLatin1String("The Wayland connection experienced a fatal error")));
}

QString DisplayLoss::serverName() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland"))
        return QStringLiteral("the X server");
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").section(u':', 0, 0);
    return desktop.isEmpty() ? QStringLiteral("the Wayland compositor")
                             : QStringLiteral("the Wayland compositor (%1)").arg(desktop);
}
