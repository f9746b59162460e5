#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <utility>

namespace MainThread {

// Calls `call(object)` later on the main thread, if the object is still there by then: `guard`
// is a QPointer (the object is not deleted) or a std::weak_ptr (it is not released). For reports
// that come from any thread (a streaming thread, an engine's abort) to objects of the main
// thread. Nothing happens once the application is gone.
template <class T, class Call> void postIfAlive(QPointer<T> guard, Call call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [guard = std::move(guard), call = std::move(call)]() mutable {
            if (guard)
                call(*guard);
        },
        Qt::QueuedConnection);
}

template <class T, class Call> void postIfAlive(std::weak_ptr<T> guard, Call call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [guard = std::move(guard), call = std::move(call)]() mutable {
            if (const std::shared_ptr<T> object = guard.lock())
                call(*object);
        },
        Qt::QueuedConnection);
}

} // namespace MainThread
