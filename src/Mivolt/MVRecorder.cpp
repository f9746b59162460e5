#include "Mivolt/MVRecorder.h"

#include "Platform/MainThread.h"
#include "engine/recorder/GstRecorderEngine.h"
#include "engine/testing/TestFailureEngine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace {

MVRecorderEngineFactory& engineFactory() {
    static MVRecorderEngineFactory factory;
    return factory;
}

MVError outOfOrder(const char* call, MVRecorder::State state) {
    static const char* names[] = {"created",   "preparing", "prepared", "starting",
                                  "recording", "paused",    "stopping", "ended"};
    return MVError(
        MVError::Code::invalidState,
        QCoreApplication::translate("MVRecorder", "The recorder cannot do this now."),
        QStringLiteral("%1() called while the recorder is %2")
            .arg(QString::fromLatin1(call), QString::fromLatin1(names[static_cast<int>(state)])));
}

} // namespace

struct MVRecorder::Impl {
    QUrl outputDirectory;
    State state = State::created;
    std::unique_ptr<MVRecorderEngine> engine;
    // Set by the first abort; later ones are not passed on.
    std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);

    void require(const char* call, std::initializer_list<State> allowed) const {
        for (State s : allowed)
            if (state == s)
                return;
        throw outOfOrder(call, state);
    }
};

MVRecorder::MVRecorder(Schema schema, QUrl outputDirectory, Settings settings, AbortHandler onAbort)
    : impl_(std::make_shared<Impl>()) {
    impl_->outputDirectory = outputDirectory;
    std::weak_ptr<Impl> weak = impl_;
    auto aborted = impl_->aborted;
    // The engine may report on any thread; the recorder's state belongs to the main thread.
    AbortHandler handler = [weak, aborted, onAbort = std::move(onAbort)](MVAbortReason reason) {
        if (aborted->exchange(true))
            return;
        MainThread::postIfAlive(weak, [](Impl& impl) { impl.state = State::ended; });
        if (onAbort)
            onAbort(std::move(reason));
    };
    const MVRecorderEngineFactory& factory = engineFactory();
    impl_->engine = factory ? factory(schema, outputDirectory, settings, std::move(handler))
                            : TestFailureEngine::wrapIfAsked(
                                  std::make_unique<GstRecorderEngine>(schema, outputDirectory,
                                                                      settings, std::move(handler)),
                                  schema);
}

// A running coroutine keeps the Impl (and so the engine) alive until it is done; the engine
// closes the files of an abandoned recording in the background. Whoever released the recorder
// has moved on (a delete, a restart), so nothing of it is reported any more: an abort of the
// old recording must not end the next one.
MVRecorder::~MVRecorder() {
    impl_->aborted->store(true);
}

QCoro::Task<> MVRecorder::prepare() {
    auto impl = impl_;
    impl->require("prepare", {State::created});
    impl->state = State::preparing;
    try {
        co_await impl->engine->prepare();
    } catch (...) {
        impl->state = State::ended;
        throw;
    }
    if (impl->state == State::preparing)
        impl->state = State::prepared;
}

QCoro::Task<> MVRecorder::start() {
    auto impl = impl_;
    impl->require("start", {State::prepared});
    impl->state = State::starting;
    try {
        co_await impl->engine->start();
    } catch (...) {
        impl->state = State::ended;
        throw;
    }
    if (impl->state == State::starting)
        impl->state = State::recording;
}

QCoro::Task<MVRecorder::Result> MVRecorder::stop() {
    auto impl = impl_;
    impl->require("stop", {State::recording, State::paused});
    if (impl->aborted->load())
        throw outOfOrder("stop", State::ended);
    impl->state = State::stopping;
    // A stop is the end: an abort can no longer be reported.
    impl->aborted->store(true);
    try {
        Result result = co_await impl->engine->stop();
        impl->state = State::ended;
        co_return result;
    } catch (...) {
        impl->state = State::ended;
        throw;
    }
}

void MVRecorder::pause() {
    impl_->require("pause", {State::recording});
    impl_->engine->pause();
    impl_->state = State::paused;
}

void MVRecorder::resume() {
    impl_->require("resume", {State::paused});
    impl_->engine->resume();
    impl_->state = State::recording;
}

MVRecorder::State MVRecorder::state() const {
    return impl_->state;
}

std::optional<double> MVRecorder::currentTime() const {
    return impl_->engine->currentTime();
}

const QUrl& MVRecorder::outputDirectory() const {
    return impl_->outputDirectory;
}

void MVRecorder::setEngineFactory(MVRecorderEngineFactory factory) {
    engineFactory() = std::move(factory);
}

int MVRecorder::finishAllNow() {
    return GstRecorderEngine::finishAllNow();
}
