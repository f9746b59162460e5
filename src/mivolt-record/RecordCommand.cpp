#include "RecordCommand.h"

#include "Mivolt/MVAuthorizationStatus.h"
#include "Mivolt/MVCamera.h"
#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVMicrophone.h"
#include "Mivolt/MVRecordingBundle.h"
#include "Mivolt/MVSources.h"
#include "Platform/DisplayLoss.h"
#include "Platform/MainThread.h"
#include "Platform/StandardOutput.h"
#include "RecordArguments.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstdio>

namespace {

using StandardOutput::printLine;

QString availabilityText(const MVAvailability& a) {
    if (a.isAvailable())
        return QStringLiteral("available");
    return a.status.isEmpty() ? QStringLiteral("unavailable") : a.status;
}

// The line for the user: what happened, in words. The error's details (GStreamer's element,
// source file and function) are for debugging: with QT_LOGGING_RULES="mivolt.recording.debug=true"
// they follow in parentheses.
QString userText(const MVError& error) {
    if (QLoggingCategory("mivolt.recording").isDebugEnabled() &&
        !error.debugDescription().isEmpty())
        return QStringLiteral("%1 (%2)").arg(error.localizedDescription(),
                                             error.debugDescription());
    return error.localizedDescription();
}

} // namespace

void RecordCommand::fail(int exitCode, const QString& message) {
    printLine(stderr, QStringLiteral("mivolt-record: ") + message);
    QMetaObject::invokeMethod(
        this, [this, exitCode] { emit finished(exitCode); }, Qt::QueuedConnection);
}

void RecordCommand::start(const RecordArguments& arguments) {
    if (arguments.action == RecordArguments::Action::list) {
        listSources();
        QMetaObject::invokeMethod(
            this, [this] { emit finished(0); }, Qt::QueuedConnection);
        return;
    }
    if (arguments.action == RecordArguments::Action::permissions) {
        printPermissions();
        QMetaObject::invokeMethod(
            this, [this] { emit finished(0); }, Qt::QueuedConnection);
        return;
    }
    if (arguments.action == RecordArguments::Action::requestScreenRecording) {
        requestScreenRecording();
        return;
    }
    seconds_ = arguments.seconds;
    displayID_ = arguments.displayID;
    cameraID_ = arguments.cameraID;
    microphoneID_ = arguments.microphoneID;
    output_ = arguments.output;
    record();
}

void RecordCommand::displayLostWhileStuck() const {
    if (bundle_.isEmpty()) {
        printLine(stderr,
                  QStringLiteral("mivolt-record: %1 went away").arg(DisplayLoss::serverName()));
        return;
    }
    printLine(stdout, bundle_);
    printLine(stderr, QStringLiteral("mivolt-record: %2 went away; the recording in %1 "
                                     "could not be finished (mivolt-record --repair %1 finishes "
                                     "it)")
                          .arg(bundle_, DisplayLoss::serverName()));
}

void RecordCommand::displayLost() {
    MVRecorder::finishAllNow();
    if (bundle_.isEmpty()) {
        printLine(stderr, QStringLiteral("mivolt-record: %1 went away before the recording "
                                         "started")
                              .arg(DisplayLoss::serverName()));
        return;
    }
    printLine(stdout, bundle_);
    printLine(stderr, QStringLiteral("mivolt-record: %2 went away; the recording was saved to %1")
                          .arg(bundle_, DisplayLoss::serverName()));
}

void RecordCommand::listSources() {
    for (const MVDisplay& d : MVDisplay::displays())
        printLine(stdout, QStringLiteral("display\t%1\t%2\t%3")
                              .arg(d.id())
                              .arg(d.localizedName(), availabilityText(d.availability())));
    for (const MVCamera& c : MVSources(MVSources::Source::cameras(false)).cameras())
        printLine(stdout, QStringLiteral("camera\t%1\t%2\t%3")
                              .arg(c.id(), c.localizedName(), availabilityText(c.availability())));
    for (const MVMicrophone& m : MVSources(MVSources::Source::microphones()).microphones())
        printLine(stdout, QStringLiteral("microphone\t%1\t%2\t%3")
                              .arg(m.id(), m.localizedName(), availabilityText(m.availability())));
}

namespace {

QString statusText(MVAuthorizationStatus::Status status) {
    switch (status) {
    case MVAuthorizationStatus::Status::notDetermined:
        return QStringLiteral("not determined");
    case MVAuthorizationStatus::Status::restricted:
        return QStringLiteral("restricted");
    case MVAuthorizationStatus::Status::denied:
        return QStringLiteral("denied");
    case MVAuthorizationStatus::Status::authorized:
        break;
    }
    return QStringLiteral("authorized");
}

QString grantedText(bool granted) {
    return granted ? QStringLiteral("authorized") : QStringLiteral("denied");
}

// "screen-recording<TAB>status[<TAB>reason]"
QString screenRecordingLine() {
    QString reason;
    const auto status = MVAuthorizationStatus::screenRecordingStatus(&reason);
    QString line = QStringLiteral("screen-recording\t%1").arg(statusText(status));
    if (status != MVAuthorizationStatus::Status::authorized && !reason.isEmpty())
        line += u'\t' + reason;
    return line;
}

} // namespace

void RecordCommand::printPermissions() {
    printLine(stdout,
              QStringLiteral("camera\t%1").arg(statusText(MVAuthorizationStatus::camera())));
    printLine(
        stdout,
        QStringLiteral("microphone\t%1").arg(statusText(MVAuthorizationStatus::microphone())));
    printLine(stdout, QStringLiteral("accessibility\t%1")
                          .arg(grantedText(MVAuthorizationStatus::accessibilityControl())));
    printLine(stdout, screenRecordingLine());
}

QCoro::Task<> RecordCommand::requestScreenRecording() {
    const bool granted = co_await MVAuthorizationStatus::requestScreenRecordingAccess();
    printLine(stdout, screenRecordingLine());
    // Queued: on X11 the answer is there before the event loop runs.
    QMetaObject::invokeMethod(
        this, [this, granted] { emit finished(granted ? 0 : 1); }, Qt::QueuedConnection);
}

bool RecordCommand::chooseSources() {
    display_ = displayID_ ? MVDisplay::withID(*displayID_) : MVDisplay::preferred();
    if (!display_) {
        fail(1, displayID_ ? QStringLiteral("no display with id %1 (see --list)").arg(*displayID_)
                           : QStringLiteral("no display to record"));
        return false;
    }
    if (cameraID_.isEmpty()) {
        const auto camera = MVCamera::preferred();
        if (!camera) {
            fail(1, QStringLiteral("no camera to record (see --list)"));
            return false;
        }
        cameraID_ = camera->id();
    }
    if (microphoneID_.isEmpty()) {
        const auto microphone = MVMicrophone::preferred();
        if (!microphone) {
            fail(1, QStringLiteral("no microphone to record (see --list)"));
            return false;
        }
        microphoneID_ = microphone->id();
    }
    return true;
}

std::optional<QString> RecordCommand::bundleDirectory() {
    if (!output_.isEmpty())
        return QFileInfo(output_).absoluteFilePath();
    try {
        const QString directory = MVRecordingBundle::newBundlePath(QDateTime::currentDateTime());
        if (QFileInfo::exists(directory)) {
            fail(1, QStringLiteral("%1 already exists; not overwriting it").arg(directory));
            return std::nullopt;
        }
        return directory;
    } catch (const MVError& e) {
        fail(1, e.localizedDescription() +
                    QStringLiteral(" Set TMPDIR to a folder of your own, or give --output."));
        return std::nullopt;
    }
}

void RecordCommand::recorderAborted(MVRecorder::AbortReason reason) {
    if (const auto* f = std::get_if<MVAbortReasons::Failed>(&reason)) {
        abortError_ = f->error;
        abortKind_ = QStringLiteral("failed");
    } else if (const auto* i = std::get_if<MVAbortReasons::Interrupted>(&reason)) {
        abortError_ = i->error;
        abortKind_ = QStringLiteral("was interrupted");
    } else if (!std::holds_alternative<MVAbortReasons::UserStopped>(reason))
        abortError_ = MVError(MVError::Code::pipelineFailed, QStringLiteral("The recording ended."),
                              QStringLiteral("unknown abort reason"));
    ending_ = true;
    emit endRequested();
}

std::shared_ptr<MVRecorder> RecordCommand::makeRecorder(const QString& directory) {
    // The abort comes on any thread: it is handled on the main thread, while the command lives.
    QPointer<RecordCommand> self(this);
    return std::make_shared<MVRecorder>(
        MVRecordingBundle::standardSchema(display_->id(), cameraID_, microphoneID_),
        QUrl::fromLocalFile(directory),
        MVRecorder::Settings{.allowFrameReordering = false, .updatesUserPreferred = true},
        [self](MVRecorder::AbortReason reason) {
            MainThread::postIfAlive(self, [reason = std::move(reason)](RecordCommand& command) {
                command.recorderAborted(reason);
            });
        });
}

QCoro::Task<> RecordCommand::finish(std::shared_ptr<MVRecorder> recorder,
                                    const QString& directory) {
    if (abortError_) {
        printLine(stdout, directory);
        const QString kind =
            abortKind_.isEmpty() ? QString() : QStringLiteral("the recording %1: ").arg(abortKind_);
        fail(1, kind + userText(*abortError_));
        co_return;
    }
    try {
        const MVRecorder::Result result = co_await recorder->stop();
        printLine(stdout, result.bundleURL.toLocalFile());
        emit finished(0);
    } catch (const MVPartialResultError& e) {
        printLine(stdout, e.result().bundleURL.toLocalFile());
        fail(1, userText(e));
    } catch (const MVError& e) {
        fail(1, userText(e));
    }
}

QCoro::Task<> RecordCommand::record() {
    if (!chooseSources())
        co_return;
    const std::optional<QString> directory = bundleDirectory();
    if (!directory)
        co_return;
    const std::shared_ptr<MVRecorder> recorder = makeRecorder(*directory);

    TerminationSignals termination;
    connect(&termination, &TerminationSignals::received, this, [this] {
        ending_ = true;
        emit endRequested();
    });
    try {
        co_await recorder->prepare();
        if (ending_) {
            fail(1, QStringLiteral("stopped before the recording started"));
            co_return;
        }
        co_await recorder->start();
    } catch (const MVError& e) {
        fail(1, userText(e));
        co_return;
    }

    // The files begin at the recording's start, a little before start() resumes here: the time
    // already on the recording's timeline counts.
    const double elapsed = recorder->currentTime().value_or(0);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &RecordCommand::endRequested);
    timer.start(
        std::chrono::milliseconds(std::max<qint64>(0, qRound64((seconds_ - elapsed) * 1000))));
    bundle_ = *directory;
    printLine(stderr, QStringLiteral("Recording to %1").arg(*directory));
    if (!ending_)
        co_await qCoro(this, &RecordCommand::endRequested);
    co_await finish(recorder, *directory);
}
