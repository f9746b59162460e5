// The GStreamer recorder against the X server and PulseAudio of ./test, with the test camera and
// microphone; every file is checked by decoding it.
#include "DisplayFrameTimes.h"
#include "MediaProbe.h"
#include "TaskWait.h"

#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVRecorder.h"
#include "Platform/UserDefaults.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/testing/TestDevices.h"
#include "engine/testing/TestRecordings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// One frame of the recordings' 30 fps, the precision every file keeps to the timeline.
constexpr double frame = 1.0 / 30;

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        // Each test runs in its own process: its user defaults stay its own.
        qputenv("XDG_CONFIG_HOME", tmp_.filePath(QStringLiteral("config")).toLocal8Bit());
        qunsetenv("MIVOLT_TEST_FAILURE");
        TestDevices::restoreRemoved();
        bundle_ = tmp_.filePath(QStringLiteral("rec.mivolt"));
        const auto display = MVDisplay::preferred();
        ASSERT_TRUE(display) << "no display";
        display_ = *display;
    }
    void TearDown() override {
        qunsetenv("MIVOLT_TEST_FAILURE");
        TestDevices::restoreRemoved();
    }

    Schema schema(const QString& microphone = QStringLiteral("test-microphone")) const {
        return {SchemaItem::display(display_.id(),
                                    ScreenRecordingExcludeOption::currentProcess |
                                        ScreenRecordingExcludeOption::screenRecordingIndicator,
                                    MVColorSpace::sRGB, true, true, false, false,
                                    QStringLiteral("display.mp4")),
                SchemaItem::webcam(microphone, QStringLiteral("test-camera"),
                                   QStringLiteral("webcam.mp4"))};
    }

    std::shared_ptr<MVRecorder> makeRecorder(Schema s = {}) {
        if (s.empty())
            s = schema();
        return std::make_shared<MVRecorder>(
            std::move(s), QUrl::fromLocalFile(bundle_),
            MVRecorder::Settings{.allowFrameReordering = false, .updatesUserPreferred = true},
            [this](MVRecorder::AbortReason reason) {
                // The handler may run on any thread; the test reads it on the main thread.
                QMetaObject::invokeMethod(
                    qApp, [this, reason] { aborts_.push_back(reason); }, Qt::QueuedConnection);
            });
    }

    // Stops the recorder; returns how long it recorded by its own timeline, which every file
    // must hold to the frame.
    static double stopTimed(MVRecorder& r) {
        const std::optional<double> recorded = r.currentTime();
        wait(r.stop());
        return recorded.value_or(-1);
    }

    static void record(MVRecorder& recorder, std::chrono::milliseconds length) {
        wait(recorder.prepare());
        wait(recorder.start());
        wait(QCoro::sleepFor(length));
    }

    QString file(const QString& name) const { return QDir(bundle_).filePath(name); }

    // Waits for the recorder's abort report.
    bool waitForAbort() {
        return QTest::qWaitFor([this] { return !aborts_.empty(); }, 20000);
    }

    QTemporaryDir tmp_;
    QString bundle_;
    MVDisplay display_;
    std::vector<MVRecorder::AbortReason> aborts_;
};

TEST_F(RecorderTest, RecordsDisplayAndWebcamOnOneClock) {
    UserDefaults::remove(QStringLiteral("Mivolt/preferredCameraID"));
    UserDefaults::remove(QStringLiteral("Mivolt/preferredMicrophoneID"));
    auto recorder = makeRecorder();
    record(*recorder, 3s);
    const std::optional<double> recorded = recorder->currentTime();
    const MVRecorder::Result result = wait(recorder->stop());
    EXPECT_EQ(result.bundleURL, QUrl::fromLocalFile(bundle_));
    EXPECT_EQ(recorder->state(), MVRecorder::State::ended);

    const auto display = MediaProbe::of(file(QStringLiteral("display.mp4")));
    ASSERT_TRUE(display);
    const MediaProbe::Stream* screen = display->stream(QStringLiteral("video"));
    ASSERT_TRUE(screen);
    const QRect region = display_.screen()->nativeGeometry();
    EXPECT_EQ(screen->codec, QStringLiteral("h264"));
    EXPECT_EQ(screen->width, region.width() & ~1);
    EXPECT_EQ(screen->height, region.height() & ~1);
    EXPECT_EQ(screen->hasBFrames, 0);
    EXPECT_EQ(screen->colorPrimaries, QStringLiteral("bt709"));
    EXPECT_EQ(screen->colorTransfer, QStringLiteral("bt709"));
    ASSERT_TRUE(recorded);
    EXPECT_NEAR(display->duration, *recorded, frame);
    // A static screen: frames twice a second on the frame times, from the start to the end
    // (the last one lasts until the end, which the durations above hold to the frame).
    const std::vector<double> times = videoFrameTimes(file(QStringLiteral("display.mp4")));
    expectDisplayFrameTimes(times);
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), screen->startTime, 0.001);
    EXPECT_LE(times.front(), frame);
    EXPECT_GE(times.back(), *recorded - 0.5 - frame);

    const auto webcam = MediaProbe::of(file(QStringLiteral("webcam.mp4")));
    ASSERT_TRUE(webcam);
    const MediaProbe::Stream* camera = webcam->stream(QStringLiteral("video"));
    const MediaProbe::Stream* microphone = webcam->stream(QStringLiteral("audio"));
    ASSERT_TRUE(camera);
    ASSERT_TRUE(microphone);
    EXPECT_EQ(camera->codec, QStringLiteral("h264"));
    EXPECT_EQ(camera->width, 1280);
    EXPECT_EQ(camera->height, 720);
    EXPECT_EQ(camera->hasBFrames, 0);
    EXPECT_EQ(microphone->codec, QStringLiteral("aac"));
    // One timeline: every stream starts at the same instant and lasts as long, to the frame.
    EXPECT_NEAR(webcam->duration, *recorded, frame);
    const double end = screen->startTime + screen->duration;
    EXPECT_NEAR(camera->startTime + camera->duration, end, frame);
    EXPECT_NEAR(microphone->startTime + microphone->duration, end, frame);

    QFile manifestFile(file(QStringLiteral("manifest.json")));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    EXPECT_TRUE(
        QDateTime::fromString(manifest[u"startTime"].toString(), Qt::ISODateWithMs).isValid());
    const QJsonArray items = manifest[u"items"].toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0][u"file"].toString(), QStringLiteral("display.mp4"));
    EXPECT_EQ(items[0][u"display"][u"id"].toString(), QString::number(display_.id()));
    EXPECT_EQ(items[1][u"file"].toString(), QStringLiteral("webcam.mp4"));
    EXPECT_EQ(items[1][u"camera"][u"id"].toString(), QStringLiteral("test-camera"));
    EXPECT_EQ(items[1][u"microphone"][u"name"].toString(), QStringLiteral("Test Microphone"));
    EXPECT_EQ(items[2][u"file"].toString(), QStringLiteral("events.jsonl"));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("events.jsonl"))));

    EXPECT_EQ(UserDefaults::value(QStringLiteral("Mivolt/preferredCameraID")).toString(),
              QStringLiteral("test-camera"));
    EXPECT_EQ(UserDefaults::value(QStringLiteral("Mivolt/preferredMicrophoneID")).toString(),
              QStringLiteral("test-microphone"));
    EXPECT_TRUE(aborts_.empty());
}

TEST_F(RecorderTest, PausedSpanIsLeftOutOfBothFiles) {
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resumed" : "stopped while paused");
        bundle_ = tmp_.filePath(resume ? QStringLiteral("resumed.mivolt")
                                       : QStringLiteral("paused.mivolt"));
        auto recorder = makeRecorder();
        record(*recorder, 2s);
        recorder->pause();
        const std::optional<double> pausedAt = recorder->currentTime();
        wait(QCoro::sleepFor(2s));
        EXPECT_EQ(recorder->currentTime(), pausedAt) << "the timeline ran on during the pause";
        if (resume) {
            recorder->resume();
            wait(QCoro::sleepFor(2s));
        }
        const double recorded = stopTimed(*recorder);
        // What was recorded (the test's timers are coarse), and far less than it with the
        // pause in it.
        const double expected = resume ? 4.0 : 2.0;
        ASSERT_NEAR(recorded, expected, 0.5);

        for (const char* name : {"display.mp4", "webcam.mp4"}) {
            SCOPED_TRACE(name);
            const QString path = file(QString::fromLatin1(name));
            const auto probe = MediaProbe::of(path);
            ASSERT_TRUE(probe);
            EXPECT_NEAR(probe->duration, recorded, frame);
            for (const MediaProbe::Stream& s : probe->streams) {
                SCOPED_TRACE(s.type.toStdString());
                EXPECT_NEAR(s.startTime + s.duration, recorded, frame);
            }
            EXPECT_TRUE(MediaProbe::timestampsIncrease(path));
        }
    }
}

// Many recordings in one process, each started and stopped: no start waits for a stream whose
// first timestamp is off (bench/start-loop runs 500).
TEST_F(RecorderTest, EveryStartStarts) {
    const int starts = qEnvironmentVariableIsSet("MIVOLT_STARTS")
                           ? qEnvironmentVariableIntValue("MIVOLT_STARTS")
                           : 20;
    for (int i = 0; i < starts; ++i) {
        SCOPED_TRACE(i);
        bundle_ = tmp_.filePath(QStringLiteral("start-%1.mivolt").arg(i));
        auto recorder = makeRecorder();
        ASSERT_NO_THROW(record(*recorder, 100ms));
        ASSERT_NO_THROW(wait(recorder->stop()));
        QDir(bundle_).removeRecursively();
    }
    EXPECT_TRUE(aborts_.empty());
}

// Reads events.jsonl as it is now.
QList<QJsonObject> eventLines(const QString& path) {
    QList<QJsonObject> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

TEST_F(RecorderTest, PointerAndKeysGoToTheEventLogOnlyWhenAsked) {
    for (const bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard ? "with keys" : "without keys");
        bundle_ = tmp_.filePath(keyboard ? QStringLiteral("keys.mivolt")
                                         : QStringLiteral("pointer.mivolt"));
        Schema s = schema();
        std::get<SchemaItem::Display>(s[0].value).keyboardEvents = keyboard;
        auto recorder = makeRecorder(std::move(s));
        wait(recorder->prepare());
        wait(recorder->start());
        // A place the pointer is unlikely to be at already.
        const int x = 100 + int(QCoreApplication::applicationPid() % 400) + (keyboard ? 7 : 0);
        const int y = 234;
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                               QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("key"),
                               QStringLiteral("a")}),
            0);
        const QString log = file(QStringLiteral("events.jsonl"));
        auto has = [&](const QString& type) {
            const QList<QJsonObject> lines = eventLines(log);
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QJsonObject& o) { return o[u"type"].toString() == type; });
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return has(QStringLiteral("up")); }, 10000));
        if (keyboard) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return has(QStringLiteral("keyUp")); }, 10000));
        }
        wait(recorder->stop());

        const QRect region = display_.screen()->nativeGeometry();
        bool click = false;
        for (const QJsonObject& o : eventLines(log)) {
            EXPECT_GE(o[u"t"].toDouble(), 0.0);
            if (o[u"type"].toString() == u"down" && o[u"button"].toInt() == 1) {
                click = true;
                EXPECT_EQ(o[u"x"].toInt(), x - region.x());
                EXPECT_EQ(o[u"y"].toInt(), y - region.y());
            }
            if (!keyboard) {
                EXPECT_FALSE(o[u"type"].toString().startsWith(u"key")) << "a key was logged";
            }
        }
        EXPECT_TRUE(click);
        EXPECT_EQ(has(QStringLiteral("keyDown")), keyboard);
    }
}

// Where a Wayland desktop lets pointer and key events be seen only over X11 windows, or not at
// all, the recording goes on, and its manifest says how far the events go.
TEST_F(RecorderTest, EventsSeenOnlyInPartAreMarkedInTheManifest) {
    struct Case {
        const char* script;
        const char* scope; // of the events item; null: no events item
        const char* warning;
    };
    const Case cases[] = {
        {"inputEvents=screen", "", nullptr},
        {"inputEvents=x11Windows", "x11Windows", "recorded only over X11 windows"},
        {"inputEvents=none", nullptr, "pointer and key events are not recorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        qputenv("MIVOLT_TEST_AUTHORIZATION", c.script);
        bundle_ = tmp_.filePath(QString::fromLatin1(c.script).section(u'=', 1) + u".mivolt"_qs);
        auto recorder = makeRecorder();
        record(*recorder, 1s);
        const MVRecorder::Result result = wait(recorder->stop());
        qunsetenv("MIVOLT_TEST_AUTHORIZATION");
        QFile manifestFile(file(QStringLiteral("manifest.json")));
        ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        EXPECT_EQ(manifest[u"state"].toString(), QStringLiteral("finished"));
        std::optional<QJsonObject> events;
        for (const QJsonValue& item : manifest[u"items"].toArray())
            if (item[u"kind"].toString() == u"events")
                events = item.toObject();
        EXPECT_EQ(events.has_value(), c.scope != nullptr);
        if (events && c.scope) {
            EXPECT_EQ(events->value(u"scope").toString(), QString::fromLatin1(c.scope));
        }
        const QString warnings =
            QJsonDocument(manifest[u"warnings"].toArray()).toJson(QJsonDocument::Compact);
        if (c.warning) {
            EXPECT_TRUE(warnings.contains(QString::fromLatin1(c.warning)))
                << warnings.toStdString();
            EXPECT_TRUE(result.warnings.join(u' ').contains(QString::fromLatin1(c.warning)));
        } else {
            EXPECT_FALSE(warnings.contains(u"pointer and key events"_qs)) << warnings.toStdString();
        }
    }
}

TEST_F(RecorderTest, RecordsTheAudioServersMicrophone) {
    ASSERT_TRUE(DeviceRegistry::shared().microphone(QStringLiteral("null_mic")))
        << "PulseAudio null source null_mic is missing";
    auto recorder = makeRecorder(schema(QStringLiteral("null_mic")));
    record(*recorder, 1s);
    // The audio server's clock goes on during a pause; the file must not.
    recorder->pause();
    wait(QCoro::sleepFor(1s));
    recorder->resume();
    wait(QCoro::sleepFor(1s));
    const double recorded = stopTimed(*recorder);
    const auto webcam = MediaProbe::of(file(QStringLiteral("webcam.mp4")));
    ASSERT_TRUE(webcam);
    const MediaProbe::Stream* microphone = webcam->stream(QStringLiteral("audio"));
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone->codec, QStringLiteral("aac"));
    EXPECT_NEAR(microphone->duration, recorded, frame);
    EXPECT_NEAR(webcam->duration, recorded, frame);
}

TEST_F(RecorderTest, ExistingNonEmptyDirectoryIsLeftUntouched) {
    ASSERT_TRUE(QDir().mkpath(bundle_));
    QFile keep(file(QStringLiteral("display.mp4")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("precious");
    keep.close();

    auto recorder = makeRecorder();
    try {
        wait(recorder->prepare());
        FAIL() << "prepare() accepted a non-empty directory";
    } catch (const MVError& e) {
        EXPECT_EQ(e.code(), MVError::Code::outputDirectoryExists);
        EXPECT_TRUE(e.localizedDescription().contains(u"rec.mivolt"));
    }
    EXPECT_EQ(QDir(bundle_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("display.mp4")});
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("precious"));
    EXPECT_EQ(recorder->state(), MVRecorder::State::ended);
}

TEST_F(RecorderTest, ExistingEmptyDirectoryIsUsed) {
    ASSERT_TRUE(QDir().mkpath(bundle_));
    auto recorder = makeRecorder();
    record(*recorder, 1s);
    wait(recorder->stop());
    EXPECT_TRUE(MediaProbe::of(file(QStringLiteral("display.mp4"))));
}

TEST_F(RecorderTest, OutputMustBeALocalFolder) {
    auto recorder = std::make_shared<MVRecorder>(
        schema(), QUrl(QStringLiteral("https://example.org/rec.mivolt")), MVRecorder::Settings{},
        nullptr);
    try {
        wait(recorder->prepare());
        FAIL() << "prepare() accepted a remote URL";
    } catch (const MVError& e) {
        EXPECT_EQ(e.code(), MVError::Code::invalidArgument);
    }
}

TEST_F(RecorderTest, FileNamesCannotLeaveTheBundle) {
    auto recorder = makeRecorder(
        {SchemaItem::webcam(QStringLiteral("test-microphone"), QStringLiteral("test-camera"),
                            QStringLiteral("../escape.mp4"))});
    EXPECT_THROW(wait(recorder->prepare()), MVError);
    EXPECT_FALSE(QFileInfo::exists(tmp_.filePath(QStringLiteral("escape.mp4"))));
}

TEST_F(RecorderTest, TestFailureAtPrepare) {
    qputenv("MIVOLT_TEST_FAILURE", "prepare");
    auto recorder = makeRecorder();
    try {
        wait(recorder->prepare());
        FAIL() << "prepare() did not fail";
    } catch (const MVError& e) {
        EXPECT_EQ(e.code(), MVError::Code::deviceFailed);
        EXPECT_TRUE(e.localizedDescription().contains(u"Test Camera"));
    }
    EXPECT_FALSE(QFileInfo::exists(bundle_)) << "a failed prepare left a directory";
}

TEST_F(RecorderTest, TestFailureAtStart) {
    qputenv("MIVOLT_TEST_FAILURE", "start");
    auto recorder = makeRecorder();
    wait(recorder->prepare());
    try {
        wait(recorder->start());
        FAIL() << "start() did not fail";
    } catch (const MVError& e) {
        EXPECT_EQ(e.code(), MVError::Code::deviceFailed);
    }
    EXPECT_FALSE(QFileInfo::exists(bundle_)) << "a failed start left its bundle";
    EXPECT_EQ(recorder->state(), MVRecorder::State::ended);
    EXPECT_THROW(wait(recorder->stop()), MVError);
}

TEST_F(RecorderTest, FailingCameraAbortsWithWhatWasRecorded) {
    qputenv("MIVOLT_TEST_FAILURE", "after:2");
    auto recorder = makeRecorder();
    wait(recorder->prepare());
    wait(recorder->start());
    ASSERT_TRUE(waitForAbort());
    ASSERT_EQ(aborts_.size(), 1u);
    const auto* failed = std::get_if<MVAbortReasons::Failed>(&aborts_.front());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->result.bundleURL, QUrl::fromLocalFile(bundle_));
    EXPECT_EQ(failed->error.code(), MVError::Code::deviceFailed);
    EXPECT_EQ(failed->error.localizedDescription(),
              QStringLiteral("The camera “Test Camera” stopped working."));
    // The camera's own capture broke, as a real device's would.
    EXPECT_TRUE(failed->error.debugDescription().contains(u"MIVOLT_TEST_FAILURE"))
        << failed->error.debugDescription().toStdString();
    EXPECT_EQ(recorder->state(), MVRecorder::State::ended);
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const auto probe = MediaProbe::of(file(QString::fromLatin1(name)));
        ASSERT_TRUE(probe) << name;
        EXPECT_GE(probe->duration, 1.5) << name;
    }
    EXPECT_THROW(wait(recorder->stop()), MVError);
}

TEST_F(RecorderTest, VanishingCameraInterrupts) {
    qputenv("MIVOLT_TEST_FAILURE", "vanish:1");
    auto recorder = makeRecorder();
    wait(recorder->prepare());
    wait(recorder->start());
    ASSERT_TRUE(waitForAbort());
    ASSERT_EQ(aborts_.size(), 1u);
    const auto* interrupted = std::get_if<MVAbortReasons::Interrupted>(&aborts_.front());
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(interrupted->error.code(), MVError::Code::deviceVanished);
    EXPECT_TRUE(interrupted->error.localizedDescription().contains(u"Test Camera"));
    for (const char* name : {"display.mp4", "webcam.mp4"})
        EXPECT_TRUE(MediaProbe::of(file(QString::fromLatin1(name)))) << name;
}

TEST_F(RecorderTest, StopThatCannotFinishTheWebcamGivesAPartialResult) {
    qputenv("MIVOLT_TEST_FAILURE", "stop");
    auto recorder = makeRecorder();
    record(*recorder, 2s);
    const std::optional<double> recorded = recorder->currentTime();
    try {
        wait(recorder->stop());
        FAIL() << "stop() did not report the partial result";
    } catch (const MVPartialResultError& e) {
        EXPECT_EQ(e.code(), MVError::Code::partialResult);
        EXPECT_EQ(e.result().bundleURL, QUrl::fromLocalFile(bundle_));
        EXPECT_TRUE(e.debugDescription().contains(u"webcam.mp4"));
    }
    const auto display = MediaProbe::of(file(QStringLiteral("display.mp4")));
    ASSERT_TRUE(display);
    ASSERT_TRUE(recorded);
    EXPECT_NEAR(display->duration, *recorded, frame);
    // The webcam file stays as it was written: fragments that play up to the last one.
    const auto webcam = MediaProbe::of(file(QStringLiteral("webcam.mp4")));
    ASSERT_TRUE(webcam);
    EXPECT_NEAR(webcam->duration, *recorded, 0.6);
    EXPECT_TRUE(aborts_.empty());
}

TEST_F(RecorderTest, ReleasedWhileRecordingClosesItsFiles) {
    auto recorder = makeRecorder();
    wait(recorder->prepare());
    QElapsedTimer clock;
    clock.start();
    wait(recorder->start());
    wait(QCoro::sleepFor(2s));
    recorder.reset();
    const double released = clock.elapsed() / 1000.0;
    ASSERT_TRUE(QTest::qWaitFor([] { return TestRecordings::endingInBackground() == 0; }, 20000));
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const auto probe = MediaProbe::of(file(QString::fromLatin1(name)));
        ASSERT_TRUE(probe) << name;
        EXPECT_GE(probe->duration, 1.9) << name;
        EXPECT_LE(probe->duration, released + 0.3) << name;
    }
}

TEST_F(RecorderTest, ReleasedRecorderReportsNoAbort) {
    qputenv("MIVOLT_TEST_FAILURE", "after:1");
    auto recorder = makeRecorder();
    wait(recorder->prepare());
    wait(recorder->start());
    recorder.reset();
    // The camera fails while the released pipeline is closing its files, or just after.
    wait(QCoro::sleepFor(2s));
    ASSERT_TRUE(QTest::qWaitFor([] { return TestRecordings::endingInBackground() == 0; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(aborts_.empty());
}

TEST_F(RecorderTest, ReleasedWhilePreparedLeavesNoRecording) {
    auto recorder = makeRecorder();
    wait(recorder->prepare());
    recorder.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return TestRecordings::endingInBackground() == 0; }, 20000));
    // The camera is free again for the next recording.
    bundle_ += QStringLiteral("2");
    auto next = makeRecorder();
    EXPECT_NO_THROW(wait(next->prepare()));
}

} // namespace
