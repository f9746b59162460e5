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
bool hooked = false;
QtMessageHandler previousHandler = nullptr;
std::atomic<bool> posted{false};
std::atomic<bool> handlerStarted{false};

// A thread other than the main one that reports the loss waits here for the main thread to end
// the process. Should the main thread be stuck (say, waiting for that very thread), the process
// still ends, with Qt's warning as its last word.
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
    if (first)
        forward(type, context, message);
    endProcess();
}

} // namespace

void DisplayLoss::install(Handler handler) {
    const std::lock_guard lock(handlerMutex);
    installedHandler = std::move(handler);
    if (!hooked) {
        previousHandler = qInstallMessageHandler(onMessage);
        hooked = true;
    }
}

bool DisplayLoss::isConnectionLossMessage(QtMsgType type, const QString& message) {
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}
