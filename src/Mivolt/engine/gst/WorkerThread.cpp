#include "engine/gst/WorkerThread.h"

#include <QFuture>
#include <QPromise>
#include <QThread>
#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>

QCoro::Task<> WorkerThread::run(std::function<void()> work) {
    auto failure = std::make_shared<std::exception_ptr>();
    // The future is watched from the main thread, so its end is seen however soon it comes.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThread* thread = QThread::create([work = std::move(work), failure, promise] {
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
        promise->finish();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    co_await qCoro(done).waitForFinished();
    if (*failure)
        std::rethrow_exception(*failure);
}
