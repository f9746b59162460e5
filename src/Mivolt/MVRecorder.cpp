#include "Mivolt/MVRecorder.h"

struct MVRecorder::Impl {
    QUrl outputDirectory;
    State state = State::created;
};

MVRecorder::MVRecorder(Schema, QUrl outputDirectory, Settings, AbortHandler)
    : impl_(std::make_shared<Impl>())
{
    impl_->outputDirectory = std::move(outputDirectory);
}

MVRecorder::~MVRecorder() = default;

QCoro::Task<> MVRecorder::prepare() { co_return; }
QCoro::Task<> MVRecorder::start() { co_return; }
QCoro::Task<MVRecorder::Result> MVRecorder::stop() { co_return Result{impl_->outputDirectory}; }
void MVRecorder::pause() {}
void MVRecorder::resume() {}
MVRecorder::State MVRecorder::state() const { return impl_->state; }
const QUrl& MVRecorder::outputDirectory() const { return impl_->outputDirectory; }
void MVRecorder::setEngineFactory(MVRecorderEngineFactory) {}
