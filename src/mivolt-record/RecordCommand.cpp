#include "RecordCommand.h"

#include "Mivolt/MVCamera.h"
#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVMicrophone.h"
#include "Mivolt/MVSources.h"
#include "TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <cstdio>

namespace {

void printLine(FILE* stream, const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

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

std::vector<char*> RecordCommand::qtArguments(int argc, char** argv) {
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--display" || a == "-display") {
            ++i; // and its value
            continue;
        }
        if (a.startsWith("--display=") || a.startsWith("-display="))
            continue;
        kept.push_back(argv[i]);
    }
    kept.push_back(nullptr);
    return kept;
}

void RecordCommand::fail(int exitCode, const QString& message) {
    printLine(stderr, QStringLiteral("mivolt-record: ") + message);
    QMetaObject::invokeMethod(
        this, [this, exitCode] { emit finished(exitCode); }, Qt::QueuedConnection);
}

void RecordCommand::start(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Records a display, a camera and a microphone into a recording bundle, "
                       "and prints the bundle's path."));
    parser.addHelpOption();
    const QCommandLineOption list(QStringLiteral("list"),
                                  QStringLiteral("List the displays, cameras and microphones."));
    const QCommandLineOption seconds(
        QStringLiteral("seconds"), QStringLiteral("Record for <n> seconds."), QStringLiteral("n"));
    const QCommandLineOption display(QStringLiteral("display"),
                                     QStringLiteral("The display to record (default: preferred)."),
                                     QStringLiteral("id"));
    const QCommandLineOption camera(QStringLiteral("camera"),
                                    QStringLiteral("The camera to record (default: preferred)."),
                                    QStringLiteral("id"));
    const QCommandLineOption microphone(
        QStringLiteral("microphone"),
        QStringLiteral("The microphone to record (default: preferred)."), QStringLiteral("id"));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("The new bundle directory (default: a new .mivolt in the temporary "
                       "directory)."),
        QStringLiteral("dir"));
    parser.addOptions({list, seconds, display, camera, microphone, output});

    if (!parser.parse(arguments))
        return fail(2, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        printLine(stdout, parser.helpText());
        QMetaObject::invokeMethod(
            this, [this] { emit finished(0); }, Qt::QueuedConnection);
        return;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            2,
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (parser.isSet(list) == parser.isSet(seconds))
        return fail(2, QStringLiteral("give either --list or --seconds N (see --help)"));
    if (parser.isSet(list)) {
        listSources();
        QMetaObject::invokeMethod(
            this, [this] { emit finished(0); }, Qt::QueuedConnection);
        return;
    }

    bool ok = false;
    seconds_ = parser.value(seconds).toDouble(&ok);
    if (!ok || !(seconds_ > 0) || seconds_ > 24 * 3600)
        return fail(2, QStringLiteral("--seconds needs a positive number of seconds, got \"%1\"")
                           .arg(parser.value(seconds)));
    if (parser.isSet(display)) {
        const quint32 id = parser.value(display).toUInt(&ok);
        if (!ok)
            return fail(2, QStringLiteral("--display needs a display id (see --list), got \"%1\"")
                               .arg(parser.value(display)));
        displayID_ = id;
    }
    cameraID_ = parser.value(camera);
    microphoneID_ = parser.value(microphone);
    output_ = parser.value(output);
    if (parser.isSet(output) && output_.isEmpty())
        return fail(2, QStringLiteral("--output needs a directory"));
    record();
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
        directory =
            QDir(QDir::tempPath()).filePath(defaultBundleName(QDateTime::currentDateTime()));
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
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, reason = std::move(reason)] {
                    if (!self)
                        return;
                    if (const auto* f = std::get_if<MVAbortReasons::Failed>(&reason))
                        self->abortError_ = f->error;
                    else if (const auto* i = std::get_if<MVAbortReasons::Interrupted>(&reason))
                        self->abortError_ = i->error;
                    else if (!std::holds_alternative<MVAbortReasons::UserStopped>(reason))
                        self->abortError_ = MVError(MVError::Code::pipelineFailed,
                                                    QStringLiteral("The recording ended."),
                                                    QStringLiteral("unknown abort reason"));
                    self->ending_ = true;
                    emit self->endRequested();
                },
                Qt::QueuedConnection);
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

    printLine(stderr, QStringLiteral("Recording to %1").arg(directory));
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &RecordCommand::endRequested);
    timer.start(std::chrono::milliseconds(qint64(seconds_ * 1000)));
    if (!ending_)
        co_await qCoro(this, &RecordCommand::endRequested);

    if (abortError_) {
        printLine(stdout, directory);
        fail(1, QStringLiteral("%1 (%2)").arg(abortError_->localizedDescription(),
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
