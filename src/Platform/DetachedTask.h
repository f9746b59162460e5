#pragma once

#include <qcoro/qcorotask.h>

// Starts a task nobody awaits. A detached QCoro task that throws would lose the exception
// silently; here it goes to std::terminate(), whose handler reports it like any other uncaught
// exception. Every fire-and-forget task is started through this one place.
class DetachedTask {
public:
    static void start(QCoro::Task<> task);
};
