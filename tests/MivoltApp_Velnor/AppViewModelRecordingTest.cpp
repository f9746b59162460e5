// The view model against the real recorder with the test camera and microphone, on a real X
// display: the files on disk, what was opened, alerted and printed, and the panel states written.
#include "MivoltApp_Velnor/AppViewModel.h"

#include "MediaProbe.h"
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/WallClock.h"
#include "ModelEffects.h"
#include "engine/testing/TestDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <map>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace MivoltApp_Velnor;
using State = AppPanels::State;

namespace {

// How far a recording's files may be from the timer that the view model shows for it: a frame,
// and the timer's millisecond steps.
constexpr double timerTolerance = 1.0 / 30 + 0.005;

// The container's length in seconds as ffprobe decodes it; none when it cannot be read.
std::optional<double> mediaDuration(const QString& file) {
    const std::optional<MediaProbe> probe = MediaProbe::of(file);
    return probe ? std::optional(probe->duration) : std::nullopt;
}

QString localPath(const QUrl& url) {
    return QDir::cleanPath(url.toLocalFile());
}

class AppViewModelRecordingTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("MIVOLT_TEST_DEVICES", "1");
        AppPanels::useWithoutWindows();
        scratch = std::make_unique<QTemporaryDir>();
        qputenv("TMPDIR", QFile::encodeName(scratch->path()));
    }
    static void TearDownTestSuite() { scratch.reset(); }

    void SetUp() override {
        effects = std::make_unique<ModelEffects>();
        const std::optional<MVDisplay> display = MVDisplay::preferred();
        ASSERT_TRUE(display) << "no display to record";
        model.setSelectedDisplay(display);
        model.setSelectedCamera(MVCamera("test-camera", "Camera", MVAvailability::available()));
        model.setSelectedMicrophone(
            MVMicrophone("test-microphone", "Microphone", MVAvailability::available()));
        outputTaken = false;
        testing::internal::CaptureStdout();
    }

    void TearDown() override {
        if (!outputTaken) {
            const std::string text = testing::internal::GetCapturedStdout();
            if (HasFailure())
                std::cerr << "Standard output of the test:\n" << text;
        }
        EXPECT_TRUE(
            processEventsUntil([this] { return !model.isStarting() && !model.isStopping(); }));
        qunsetenv("MIVOLT_TEST_FAILURE");
        testing::internal::CaptureStdout();
        model.deleteRecording();
        testing::internal::GetCapturedStdout();
        effects.reset();
        WallClock::set({});
    }

    std::vector<std::string> output() {
        outputTaken = true;
        return splitLines(testing::internal::GetCapturedStdout());
    }

    // Starts a recording and waits until the start task has ended, whichever way.
    void startAndSettle() {
        model.startRecording();
        ASSERT_TRUE(processEventsUntil([this] { return !model.isStarting(); }));
    }

    void stopAndSettle() {
        model.stopRecording();
        ASSERT_TRUE(processEventsUntil([this] { return !model.isStopping(); }));
    }

    QString directory() const { return localPath(model.recordingDirectory()); }

    inline static std::unique_ptr<QTemporaryDir> scratch;
    AppViewModel& model = AppViewModel::shared();
    std::unique_ptr<ModelEffects> effects;
    bool outputTaken = false;
};

TEST_F(AppViewModelRecordingTest, PausedTimeIsLeftOutOfTheTimerAndTheFiles) {
    // A pause of 2 s, then either a second of recording more or a stop during the pause.
    for (bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resumed" : "stopped while paused");
        if (!resume) {
            TearDown();
            SetUp();
        }
        // The directory is named when the start begins, to the second.
        const QStringList names = {
            AppViewModel::recordingDirectoryName(QDateTime::currentDateTime())};
        model.startRecording();
        const QString name = QFileInfo(directory()).fileName();
        EXPECT_TRUE(name == names[0] ||
                    name == AppViewModel::recordingDirectoryName(QDateTime::currentDateTime()))
            << name.toStdString();
        ASSERT_TRUE(processEventsUntil([this] { return !model.isStarting(); }));
        ASSERT_TRUE(effects->alerts.empty()) << effects->alerts[0].informativeText.toStdString();
        ASSERT_TRUE(model.isRecording());
        // The user's own folder of the temporary directory.
        EXPECT_EQ(
            QFileInfo(directory()).absolutePath(),
            QDir(scratch->path()).absoluteFilePath(QStringLiteral("mivolt-%1").arg(::geteuid())));
        EXPECT_EQ(effects->panelStates, std::vector<State>{State::recordingMainHidden});

        processEventsFor(1000);
        model.pauseRecording();
        EXPECT_TRUE(model.isPaused());
        EXPECT_EQ(model.recorder()->state(), MVRecorder::State::paused);
        processEventsFor(2000);
        if (resume) {
            model.resumeRecording();
            EXPECT_EQ(model.recorder()->state(), MVRecorder::State::recording);
            processEventsFor(1000);
        }
        stopAndSettle();

        EXPECT_FALSE(model.isRecording());
        EXPECT_EQ(model.isPaused(), !resume);
        ASSERT_EQ(model.recordingTime().timerState().kind(), TimerState::Still);
        // At least what was recorded while the test waited; a busy machine's start() may return
        // a while after the recording's first instant, which the timer counts too. The files
        // below hold exactly what it shows.
        const double frozen = model.recordingTime().timerState().seconds();
        EXPECT_GE(frozen, resume ? 2.0 : 1.0);
        EXPECT_LT(frozen, (resume ? 2.0 : 1.0) + 1.5)
            << "the two seconds of the pause were counted";
        EXPECT_TRUE(effects->alerts.empty());
        ASSERT_EQ(effects->opened.size(), 1u);
        EXPECT_EQ(localPath(effects->opened[0]), directory());
        EXPECT_EQ(effects->panelStates,
                  (std::vector<State>{State::recordingMainHidden, State::allVisible}));
        // The files follow the recorder's own timeline to the frame, and so does the timer.
        for (const char* file : {"display.mp4", "webcam.mp4"}) {
            SCOPED_TRACE(file);
            const std::optional<double> length = mediaDuration(QDir(directory()).filePath(file));
            ASSERT_TRUE(length) << "not decodable";
            EXPECT_NEAR(*length, frozen, timerTolerance);
        }
        const std::vector<std::string> expected =
            resume ? std::vector<std::string>{"Start recording", "Paused recording",
                                              "Resumed recording", "Stopped recording"}
                   : std::vector<std::string>{"Start recording", "Paused recording",
                                              "Stopped recording"};
        EXPECT_EQ(output(), expected);
    }
}

TEST_F(AppViewModelRecordingTest, DeleteRemovesTheRunningRecordingAndASecondDeleteFails) {
    startAndSettle();
    ASSERT_TRUE(model.isRecording());
    ASSERT_TRUE(QFileInfo(directory()).isDir());
    const QString removed = directory();

    model.deleteRecording();
    EXPECT_FALSE(QFileInfo::exists(removed));
    EXPECT_FALSE(model.hasRecorder());
    EXPECT_EQ(model.recordingTime().timerState(), TimerState::idle());
    EXPECT_EQ(directory(), removed) << "the directory is still remembered";
    EXPECT_EQ(effects->panelStates,
              (std::vector<State>{State::recordingMainHidden, State::allVisible}));

    model.deleteRecording();
    const auto lines = output();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Start recording");
    EXPECT_EQ(lines[1], "Reset recording");
    EXPECT_EQ(lines[2], "Reset recording");
    EXPECT_TRUE(startsWith(lines[3], "Error deleting directory: ")) << lines[3];
    EXPECT_TRUE(effects->opened.empty());
    EXPECT_TRUE(effects->alerts.empty());
}

TEST_F(AppViewModelRecordingTest, RestartRecordsAgainInANewDirectory) {
    // Each start reads the clock once for its directory: one second later here.
    qint64 offsetSeconds = 0;
    WallClock::set([&] { return QDateTime::currentDateTime().addSecs(offsetSeconds); });
    startAndSettle();
    ASSERT_TRUE(model.isRecording());
    const QString first = directory();
    processEventsFor(500);
    offsetSeconds = 1;

    model.restartRecording();
    EXPECT_FALSE(QFileInfo::exists(first));
    ASSERT_TRUE(processEventsUntil([this] { return !model.isStarting(); }));
    ASSERT_TRUE(effects->alerts.empty()) << effects->alerts[0].informativeText.toStdString();
    EXPECT_TRUE(model.isRecording());
    EXPECT_NE(directory(), first);
    processEventsFor(1000);
    stopAndSettle();

    ASSERT_EQ(effects->opened.size(), 1u);
    EXPECT_EQ(localPath(effects->opened[0]), directory());
    const std::optional<double> length = mediaDuration(QDir(directory()).filePath("display.mp4"));
    ASSERT_TRUE(length);
    // The new recording is real and as long as its timer.
    EXPECT_NEAR(*length, model.recordingTime().timerState().seconds(), timerTolerance);
    EXPECT_EQ(effects->panelStates,
              (std::vector<State>{State::recordingMainHidden, State::allVisible,
                                  State::recordingMainHidden, State::allVisible}));
    const auto lines = output();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines, (std::vector<std::string>{"Start recording", "Reset recording",
                                               "Start recording", "Stopped recording"}));
}

TEST_F(AppViewModelRecordingTest, SecondStartInTheSameSecondFailsAndOverwritesNothing) {
    const QDateTime frozen = QDateTime::currentDateTime();
    WallClock::set([frozen] { return frozen; });
    startAndSettle();
    ASSERT_TRUE(model.isRecording());
    const QString first = directory();
    // The files of the running recording, once its streams have created them: the refused start
    // must neither replace nor add any.
    const auto files = [&first] {
        std::map<QString, ino_t> inodes;
        for (const QString& name : QDir(first).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            struct stat st {};
            if (::stat(QFile::encodeName(QDir(first).filePath(name)).constData(), &st) == 0)
                inodes[name] = st.st_ino;
        }
        return inodes;
    };
    ASSERT_TRUE(processEventsUntil([&] {
        return files().count(QStringLiteral("display.mp4")) &&
               files().count(QStringLiteral("webcam.mp4"));
    }));
    const auto before = files();

    startAndSettle();

    ASSERT_EQ(effects->alerts.size(), 1u);
    EXPECT_EQ(effects->alerts[0].message, "Cannot start recording");
    EXPECT_FALSE(effects->alerts[0].informativeText.isEmpty());
    EXPECT_EQ(directory(), first);
    EXPECT_TRUE(model.hasRecorder()) << "the refused recorder is kept, unstarted";
    EXPECT_NE(model.recorder()->state(), MVRecorder::State::recording);
    EXPECT_TRUE(model.isRecording()) << "the timer is left as it was";
    EXPECT_EQ(files(), before);
    EXPECT_EQ(effects->panelStates, std::vector<State>{State::recordingMainHidden});
    EXPECT_EQ(output(), std::vector<std::string>{"Start recording"});
}

// The first start of the process (plugins to load, devices to open) returns at once and keeps
// the event loop turning while the recorder prepares; the clicks of a double click that come in
// meanwhile go into that start: one recording, which Stop finishes and opens.
TEST_F(AppViewModelRecordingTest, FirstStartKeepsTheLoopTurningAndADoubleClickRecordsOnce) {
    QTimer ticker;
    int ticksWhilePreparing = 0;
    std::shared_ptr<MVRecorder> recorder;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (recorder && recorder->state() == MVRecorder::State::preparing)
            ++ticksWhilePreparing;
    });
    ticker.start(0);

    model.startRecording();
    ASSERT_TRUE(model.hasRecorder());
    recorder = model.recorder();
    const QString first = directory();
    EXPECT_TRUE(model.isStarting());
    EXPECT_EQ(recorder->state(), MVRecorder::State::preparing) << "the start waited for prepare";
    // The second click of the double click, and one after the loop turned.
    model.startRecording();
    processEventsUntil([&] { return ticksWhilePreparing > 0 || !model.isStarting(); });
    model.startRecording();
    ASSERT_TRUE(processEventsUntil([this] { return !model.isStarting(); }));
    ticker.stop();

    EXPECT_GT(ticksWhilePreparing, 0) << "the event loop stood still while the recorder prepared";
    ASSERT_TRUE(effects->alerts.empty()) << effects->alerts[0].informativeText.toStdString();
    EXPECT_EQ(model.recorder(), recorder) << "one recorder for the start";
    EXPECT_EQ(directory(), first);
    EXPECT_EQ(recorder->state(), MVRecorder::State::recording);
    ASSERT_TRUE(model.isRecording());
    processEventsFor(500);
    stopAndSettle();

    EXPECT_TRUE(effects->alerts.empty());
    ASSERT_EQ(effects->opened.size(), 1u);
    EXPECT_EQ(localPath(effects->opened[0]), first);
    // One bundle in the recordings' folder, and it is whole.
    const QStringList bundles =
        QDir(QFileInfo(first).absolutePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(bundles, QStringList{QFileInfo(first).fileName()});
    EXPECT_TRUE(mediaDuration(QDir(first).filePath("display.mp4")));
    EXPECT_TRUE(mediaDuration(QDir(first).filePath("webcam.mp4")));
    EXPECT_EQ(effects->panelStates,
              (std::vector<State>{State::recordingMainHidden, State::allVisible}));
    EXPECT_EQ(output(), (std::vector<std::string>{"Start recording", "Stopped recording"}));
}

TEST_F(AppViewModelRecordingTest, PrepareOrStartFailureAlertsAndKeepsTheUnstartedRecorder) {
    bool first = true;
    for (const char* failure : {"prepare", "start"}) {
        SCOPED_TRACE(failure);
        if (!std::exchange(first, false)) {
            TearDown();
            SetUp();
        }
        qputenv("MIVOLT_TEST_FAILURE", failure);
        const RecordingTime timeBefore = model.recordingTime();
        bool startingDuringAlert = true;
        effects->duringAlert = [&] { startingDuringAlert = model.isStarting(); };

        startAndSettle();

        ASSERT_EQ(effects->alerts.size(), 1u);
        EXPECT_EQ(effects->alerts[0].message, "Cannot start recording");
        EXPECT_FALSE(effects->alerts[0].informativeText.isEmpty());
        EXPECT_FALSE(startingDuringAlert);
        EXPECT_TRUE(model.hasRecorder());
        EXPECT_NE(model.recorder()->state(), MVRecorder::State::recording);
        EXPECT_FALSE(model.recordingDirectory().isEmpty());
        EXPECT_EQ(model.recordingTime(), timeBefore);
        EXPECT_TRUE(effects->panelStates.empty());
        EXPECT_TRUE(output().empty());
    }
}

TEST_F(AppViewModelRecordingTest, AbortsFreezeTheTimerAlertAndOpenWhatWasSaved) {
    struct Case {
        const char* failure;
        const char* alert;
        std::vector<std::string> linePrefixes;
    };
    bool first = true;
    for (const Case& c :
         {Case{"after:1",
               "Recording failed",
               {"Start recording", "Stopped recording", "Recording failed: "}},
          Case{"vanish:1", "Recording stopped", {"Start recording", "Stopped recording"}}}) {
        SCOPED_TRACE(c.failure);
        if (!std::exchange(first, false)) {
            TearDown();
            SetUp();
        }
        qputenv("MIVOLT_TEST_FAILURE", c.failure);
        startAndSettle();
        ASSERT_TRUE(model.isRecording());

        ASSERT_TRUE(processEventsUntil([this] { return !effects->opened.empty(); }));
        // The vanished test camera is plugged back in for the tests that follow.
        TestDevices::restoreRemoved();

        EXPECT_FALSE(model.isRecording());
        EXPECT_EQ(model.recordingTime().timerState().kind(), TimerState::Still);
        // Frozen at what the files hold: the failure came a second after start() returned, and
        // a busy machine may have recorded a while before it returned, or taken a while to close
        // the files after it.
        const double frozen = model.recordingTime().timerState().seconds();
        EXPECT_GE(frozen, 1.0);
        ASSERT_EQ(effects->alerts.size(), 1u);
        EXPECT_FALSE(effects->alerts[0].informativeText.isEmpty());
        EXPECT_EQ(effects->journal,
                  (std::vector<QString>{"panels:recordingMainHidden", "panels:allVisible",
                                        QStringLiteral("alert:") + c.alert,
                                        "open:" + effects->opened[0].toString()}));
        EXPECT_EQ(localPath(effects->opened[0]), directory());
        const std::optional<double> length =
            mediaDuration(QDir(directory()).filePath("display.mp4"));
        ASSERT_TRUE(length) << "what was recorded until the abort plays";
        EXPECT_NEAR(*length, frozen, timerTolerance);
        EXPECT_TRUE(model.hasRecorder());
        EXPECT_FALSE(model.isStopping());
        const auto lines = output();
        std::string printed;
        for (const std::string& line : lines)
            printed += "\n  " + line;
        ASSERT_EQ(lines.size(), c.linePrefixes.size()) << "printed:" << printed;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(startsWith(lines[i], c.linePrefixes[i])) << lines[i];
    }
}

TEST_F(AppViewModelRecordingTest, StopThatSavesOnlyPartReportsAndOpensThePart) {
    qputenv("MIVOLT_TEST_FAILURE", "stop");
    startAndSettle();
    ASSERT_TRUE(effects->alerts.empty()) << effects->alerts[0].informativeText.toStdString();
    ASSERT_TRUE(model.isRecording());
    processEventsFor(1000);
    bool stoppingDuringAlert = false;
    effects->duringAlert = [&] { stoppingDuringAlert = model.isStopping(); };

    stopAndSettle();

    ASSERT_EQ(effects->alerts.size(), 1u);
    EXPECT_EQ(effects->alerts[0].message, "Error while stopping recording");
    EXPECT_FALSE(effects->alerts[0].informativeText.isEmpty());
    EXPECT_TRUE(stoppingDuringAlert);
    ASSERT_EQ(effects->opened.size(), 1u);
    EXPECT_EQ(effects->journal.back(), "open:" + effects->opened[0].toString());
    const auto lines = output();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Start recording");
    EXPECT_EQ(lines[1], "Stopped recording");
    EXPECT_TRUE(startsWith(lines[2], "Error while stopping: ")) << lines[2];
}

} // namespace
