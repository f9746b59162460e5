#include "RecordCommand.h"

#include "Mivolt/MVAuthorizationStatus.h"
#include "Mivolt/MVCamera.h"
#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVMicrophone.h"
#include "Mivolt/MVSources.h"
#include "Platform/MainThread.h"
#include "Platform/StandardOutput.h"
#include "RecordArguments.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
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

} // namespace

QString RecordCommand::defaultBundleName(const QDateTime& now) {
    // ISO 8601 with the UTC offset (Z for none), without colons.
    const QDateTime local = now.toOffsetFromUtc(now.offsetFromUtc());
    return local.toString(Qt::ISODate).remove(u':') + QStringLiteral(".mivolt");
}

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
        printLine(stderr, QStringLiteral("mivolt-record: the X server went away"));
        return;
    }
    printLine(stdout, bundle_);
    printLine(stderr, QStringLiteral("mivolt-record: the X server went away; the recording in %1 "
                                     "could not be finished (mivolt-record --repair %1 finishes "
                                     "it)")
                          .arg(bundle_));
}

void RecordCommand::displayLost() {
    MVRecorder::finishAllNow();
    if (bundle_.isEmpty()) {
        printLine(stderr,
                  QStringLiteral("mivolt-record: the X server went away before the recording "
                                 "started"));
        return;
    }
    printLine(stdout, bundle_);
    printLine(stderr,
              QStringLiteral("mivolt-record: the X server went away; the recording was saved to %1")
                  .arg(bundle_));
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

QCoro::Task<> RecordCommand::record() {
    std::optional<MVDisplay> display =
        displayID_ ? MVDisplay::withID(*displayID_) : MVDisplay::preferred();
    if (!display) {
        fail(1, displayID_ ? QStringLiteral("no display with id %1 (see --list)").arg(*displayID_)
                           : QStringLiteral("no display to record"));
        co_return;
    }
    if (cameraID_.isEmpty()) {
        const auto camera = MVCamera::preferred();
        if (!camera) {
            fail(1, QStringLiteral("no camera to record (see --list)"));
            co_return;
        }
        cameraID_ = camera->id();
    }
    if (microphoneID_.isEmpty()) {
        const auto microphone = MVMicrophone::preferred();
        if (!microphone) {
            fail(1, QStringLiteral("no microphone to record (see --list)"));
            co_return;
        }
        microphoneID_ = microphone->id();
    }
    QString directory = output_;
    if (directory.isEmpty()) {
        // Qt answers an empty path for a TMPDIR that does not exist, which would put the bundle
        // into the current folder.
        const QString temporary = QDir::tempPath();
        if (temporary.isEmpty()) {
            fail(1, QStringLiteral("the temporary directory \"%1\" (TMPDIR) does not exist; set "
                                   "TMPDIR to an existing directory or give --output")
                        .arg(qEnvironmentVariable("TMPDIR")));
            co_return;
        }
        directory = QDir(temporary).filePath(defaultBundleName(QDateTime::currentDateTime()));
        if (QFileInfo::exists(directory)) {
            fail(1, QStringLiteral("%1 already exists; not overwriting it").arg(directory));
            co_return;
        }
    }
    directory = QFileInfo(directory).absoluteFilePath();

    const Schema schema{
        SchemaItem::display(display->id(),
                            ScreenRecordingExcludeOption::currentProcess |
                                ScreenRecordingExcludeOption::screenRecordingIndicator,
                            MVColorSpace::sRGB, true, true, false, false,
                            QStringLiteral("display.mp4")),
        SchemaItem::webcam(microphoneID_, cameraID_, QStringLiteral("webcam.mp4")),
    };
    QPointer<RecordCommand> self(this);
    auto recorder = std::make_shared<MVRecorder>(
        schema, QUrl::fromLocalFile(directory),
        MVRecorder::Settings{.allowFrameReordering = false, .updatesUserPreferred = true},
        [self](MVRecorder::AbortReason reason) {
            MainThread::postIfAlive(self, [reason = std::move(reason)](RecordCommand& command) {
                if (const auto* f = std::get_if<MVAbortReasons::Failed>(&reason)) {
                    command.abortError_ = f->error;
                    command.abortKind_ = QStringLiteral("failed");
                } else if (const auto* i = std::get_if<MVAbortReasons::Interrupted>(&reason)) {
                    command.abortError_ = i->error;
                    command.abortKind_ = QStringLiteral("interrupted");
                } else if (!std::holds_alternative<MVAbortReasons::UserStopped>(reason))
                    command.abortError_ = MVError(MVError::Code::pipelineFailed,
                                                  QStringLiteral("The recording ended."),
                                                  QStringLiteral("unknown abort reason"));
                command.ending_ = true;
                emit command.endRequested();
            });
        });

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
        fail(1, QStringLiteral("%1 (%2)").arg(e.localizedDescription(), e.debugDescription()));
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
    bundle_ = directory;
    printLine(stderr, QStringLiteral("Recording to %1").arg(directory));
    if (!ending_)
        co_await qCoro(this, &RecordCommand::endRequested);

    if (abortError_) {
        printLine(stdout, directory);
        const QString kind = abortKind_.isEmpty()
                                 ? QString()
                                 : QStringLiteral("the recording was %1: ").arg(abortKind_);
        fail(1, kind + QStringLiteral("%1 (%2)").arg(abortError_->localizedDescription(),
                                                     abortError_->debugDescription()));
        co_return;
    }
    try {
        const MVRecorder::Result result = co_await recorder->stop();
        printLine(stdout, result.bundleURL.toLocalFile());
        emit finished(0);
    } catch (const MVPartialResultError& e) {
        printLine(stdout, e.result().bundleURL.toLocalFile());
        fail(1, QStringLiteral("%1 (%2)").arg(e.localizedDescription(), e.debugDescription()));
    } catch (const MVError& e) {
        fail(1, QStringLiteral("%1 (%2)").arg(e.localizedDescription(), e.debugDescription()));
    }
}
