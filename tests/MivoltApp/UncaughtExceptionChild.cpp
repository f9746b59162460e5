// A child process for UncaughtExceptionTest: installs the launcher's handler as the launch does,
// then lets one exception escape, in the way its argument names.
#include "MivoltApp/Globals.h"
#include "MivoltApp/UncaughtException.h"
#include "Platform/DetachedTask.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>
#include <string>

namespace {

struct DiskFull : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QCoro::Task<> failLater() {
    QTimer timer;
    timer.start(10);
    co_await timer;
    throw std::logic_error("from a detached task");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    MivoltApp::Globals::uncaughtExceptionHandler() = &MivoltApp::UncaughtException::logCritical;
    MivoltApp::UncaughtException::installCallback();

    const std::string how = argc > 1 ? argv[1] : "";
    if (how == "call")
        throw DiskFull("disk is full");
    if (how == "empty")
        throw std::runtime_error("");
    if (how == "int")
        throw 42;
    if (how == "slot")
        QTimer::singleShot(0, &app, [] { throw std::out_of_range("from a slot"); });
    if (how == "task")
        DetachedTask::start(failLater());
    return QCoreApplication::exec();
}
