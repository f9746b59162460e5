#include "Platform/DetachedTask.h"

#include <exception>

namespace {

QCoro::Task<> guarded(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        // Inside the handler the exception is still the current one, so the terminate
        // handler sees it.
        std::terminate();
    }
}

} // namespace

void DetachedTask::start(QCoro::Task<> task) {
    guarded(std::move(task));
}
