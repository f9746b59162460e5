#include "engine/recorder/Recording.h"

#include "engine/bundle/BundleDirectory.h"
#include "engine/display/DisplayCapture.h"
#include "engine/display/x11/InputEventLog.h"
#include "engine/gst/Logging.h"
#include "engine/recorder/RecordingPipeline.h"

#include <QDateTime>
#include <qcoro/qcorosignal.h>

std::set<Recording*>& Recording::live() {
    static std::set<Recording*> recordings;
    return recordings;
}

std::set<Recording*>& Recording::ending() {
    static std::set<Recording*> recordings;
    return recordings;
}

int& Recording::background() {
    static int count = 0;
    return count;
}

int Recording::endingInBackground() {
    return background();
}

Recording::Recording() {
    live().insert(this);
}

Recording::~Recording() {
    live().erase(this);
    ending().erase(this);
}

bool Recording::hasEnded() const {
    return pipeline->isEnding();
}

// The pipeline's end follows at once.
void Recording::beginEnd() {
    live().erase(this);
    ending().insert(this);
    if (inputLog)
        inputLog->stop();
}

QStringList Recording::warnings() const {
    QStringList w;
    if (display)
        w = display->warnings(excludesWindows, pipeline->excludesWindows());
    if (!inputLimitation.isEmpty())
        w << inputLimitation;
    return w;
}

void Recording::recordEnd(const Outcome& outcome, const QString& note) {
    ending().erase(this);
    manifest.setEndTime(QDateTime::currentDateTime());
    manifest.setDroppedFrames(pipeline->droppedFrames());
    manifest.setWarnings(warnings());
    // A bundle whose files could not all be finalised is left for a later recovery.
    manifest.setState(outcome.incomplete.isEmpty() ? BundleManifest::State::finished
                                                   : BundleManifest::State::recording);
    if (!note.isEmpty())
        manifest.setNote(note);
    if (!manifest.write(*directory))
        qCWarning(lcRecording, "could not write the manifest of %s", qPrintable(directory->path()));
}

Recording::Outcome Recording::finalizeFiles(const BundleFinalizer::Outcome& finalized) const {
    Outcome outcome;
    outcome.incomplete = pipeline->incompleteFiles() + finalized.failed;
    outcome.detail = finalized.detail;
    if (const auto& e = pipeline->error())
        outcome.detail +=
            (outcome.detail.isEmpty() ? QString() : QStringLiteral("; ")) + e->debugDescription();
    for (const QString& f : unfinalised)
        if (!outcome.incomplete.contains(f))
            outcome.incomplete << f;
    return outcome;
}

QStringList Recording::filesToFinalize() const {
    QStringList files = pipeline->files();
    for (const QString& f : unfinalised)
        files.removeAll(f);
    return files;
}

QCoro::Task<Recording::Outcome> Recording::end(std::shared_ptr<Recording> self, int timeoutMs,
                                               QString note) {
    self->beginEnd();
    self->endNote = note;
    std::shared_ptr<RecordingPipeline> pipeline = self->pipeline;
    pipeline->finish(timeoutMs);
    if (!pipeline->isFinished())
        co_await qCoro(pipeline.get(), &RecordingPipeline::finished);
    // Finalised off this thread from here: finishAllNow() leaves it to that.
    ending().erase(self.get());
    if (self->display)
        self->display->close();
    const BundleFinalizer::Outcome finalized =
        co_await BundleFinalizer::finalizeInBackground(self->directory, self->filesToFinalize());
    Outcome outcome = self->finalizeFiles(finalized);
    self->recordEnd(outcome, note);
    co_return outcome;
}

void Recording::endNow(const QString& note) {
    beginEnd();
    pipeline->finishNow();
    if (display)
        display->close();
    recordEnd(finalizeFiles(BundleFinalizer::finalize(*directory, filesToFinalize())), note);
}

void Recording::endInBackground(std::shared_ptr<Recording> self) {
    // Whoever let it go may remove its folder right away (a delete, a restart): a streaming
    // thread must not create a file in it meanwhile.
    self->pipeline->abandonUnopenedFiles();
    ++background();
    [](std::shared_ptr<Recording> r) -> QCoro::Task<> {
        try {
            co_await end(r, abortTimeoutMs, QString());
        } catch (const std::exception& e) {
            qCWarning(lcRecording, "closing a released recording failed: %s", e.what());
        }
        --background();
    }(std::move(self));
}

void Recording::discard() {
    beginEnd();
    ending().erase(this);
    pipeline->finishNow();
    if (display)
        display->close();
    directory->removeIfUnused(ownFiles);
}
