// The view model's operations on a scripted recorder engine: the cases the real recorder cannot
// produce on demand (a prepare held open, every abort reason, every stop error) and the rules
// that need no recording at all.
#include "MivoltApp_Velnor/AppViewModel.h"

#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/StandardOutput.h"
#include "MivoltApp_Velnor/WallClock.h"
#include "ModelEffects.h"
#include "ScriptedRecorderEngine.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace MivoltApp_Velnor;
using State = AppPanels::State;

namespace {

class AppViewModelTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        AppPanels::useWithoutWindows();
        scratch = std::make_unique<QTemporaryDir>();
        qputenv("TMPDIR", QFile::encodeName(scratch->path()));
    }
    static void TearDownTestSuite() { scratch.reset(); }

    void SetUp() override {
        WallClock::set([this] { return now; });
        effects = std::make_unique<ModelEffects>();
        script = std::make_unique<EngineScript>();
        model.setSelectedDisplay(MVDisplay::preferred());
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
        // The next test starts from an idle model.
        testing::internal::CaptureStdout();
        model.deleteRecording();
        testing::internal::GetCapturedStdout();
        effects.reset();
        script.reset();
        WallClock::set({});
    }

    // Between the rows of a table: the state of a new test.
    void nextCase() {
        TearDown();
        SetUp();
    }

    std::vector<std::string> output() {
        outputTaken = true;
        return splitLines(testing::internal::GetCapturedStdout());
    }

    // Starts on the scripted engine and waits until the start task is done.
    void startAndSettle() {
        model.startRecording();
        ASSERT_TRUE(processEventsUntil([this] { return !model.isStarting(); }));
    }

    QString expectedDirectory() const {
        // The user's own folder of the temporary directory.
        return QDir(scratch->path())
            .filePath(QStringLiteral("mivolt-%1/").arg(::geteuid()) +
                      AppViewModel::recordingDirectoryName(now));
    }

    inline static std::unique_ptr<QTemporaryDir> scratch;
    AppViewModel& model = AppViewModel::shared();
    QDateTime now{QDate(2025, 3, 14), QTime(9, 30, 15), Qt::LocalTime};
    std::unique_ptr<ModelEffects> effects;
    std::unique_ptr<EngineScript> script;
    bool outputTaken = false;
};

TEST(RecordingDirectoryName, IsIso8601WithoutColonsInTheGivenOffset) {
    const QDate day(2025, 3, 14);
    const QTime time(9, 30, 15, 678);
    struct Case {
        int offsetSeconds;
        const char* expected;
    };
    for (const Case& c :
         {Case{3600, "2025-03-14T093015+0100.mivolt"}, Case{0, "2025-03-14T093015Z.mivolt"},
          Case{-(9 * 3600 + 30 * 60), "2025-03-14T093015-0930.mivolt"},
          Case{5 * 3600 + 45 * 60, "2025-03-14T093015+0545.mivolt"}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(AppViewModel::recordingDirectoryName(
                      QDateTime(day, time, Qt::OffsetFromUTC, c.offsetSeconds)),
                  QString::fromLatin1(c.expected));
    }
}

// A technical description that spans lines still makes one line of output.
TEST(StandardOutput, EveryDiagnosticIsOneLine) {
    testing::internal::CaptureStdout();
    printLine(QStringLiteral("Recording failed: pipeline error\n  camera-source: gone\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Recording failed: pipeline error camera-source: gone\n");
}

TEST_F(AppViewModelTest, StartWithASourceMissingOnlyAlerts) {
    struct Case {
        const char* missing;
        std::function<void()> unset;
        QString says;
    };
    const auto noDisplay = [this] { model.setSelectedDisplay(std::nullopt); };
    const auto noCamera = [this] { model.setSelectedCamera(std::nullopt); };
    const auto noMicrophone = [this] { model.setSelectedMicrophone(std::nullopt); };
    // The alert names what is missing.
    const std::vector<Case> cases = {
        {"display", noDisplay, "Please select a display."},
        {"camera", noCamera, "Please select a camera."},
        {"microphone", noMicrophone, "Please select a microphone."},
        {"camera and microphone",
         [&] {
             noCamera();
             noMicrophone();
         },
         "Please select a camera and a microphone."},
        {"all three",
         [&] {
             noDisplay();
             noCamera();
             noMicrophone();
         },
         "Please select a display, camera, and microphone."},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        if (!std::exchange(first, false))
            nextCase();
        c.unset();
        EXPECT_FALSE(model.canStartRecording());
        const RecordingTime timeBefore = model.recordingTime();
        const QUrl directoryBefore = model.recordingDirectory();
        QSignalSpy starting(&model, &AppViewModel::isStartingChanged);

        model.startRecording();

        ASSERT_EQ(effects->alerts.size(), 1u);
        EXPECT_EQ(effects->alerts[0].message, "Cannot start recording");
        EXPECT_EQ(effects->alerts[0].informativeText, c.says);
        EXPECT_EQ(starting.count(), 0);
        EXPECT_FALSE(model.hasRecorder());
        EXPECT_EQ(model.recordingDirectory(), directoryBefore);
        EXPECT_EQ(model.recordingTime(), timeBefore);
        EXPECT_TRUE(effects->panelStates.empty());
        EXPECT_TRUE(script->created.empty());
        EXPECT_TRUE(output().empty());
    }
}

TEST_F(AppViewModelTest, CanStartRecordingNeedsAllThreeAndNotifies) {
    EXPECT_TRUE(model.canStartRecording());
    QSignalSpy changed(&model, &AppViewModel::canStartRecordingChanged);
    model.setSelectedCamera(std::nullopt);
    EXPECT_FALSE(model.canStartRecording());
    EXPECT_EQ(changed.count(), 1);
    model.setSelectedCamera(MVCamera("test-camera", "Camera", MVAvailability::available()));
    model.setSelectedMicrophone(std::nullopt);
    EXPECT_FALSE(model.canStartRecording());
    model.setSelectedMicrophone(
        MVMicrophone("test-microphone", "Microphone", MVAvailability::available()));
    model.setSelectedDisplay(std::nullopt);
    EXPECT_FALSE(model.canStartRecording());
    EXPECT_EQ(changed.count(), 5);
}

// A source that is selected but gone from the live lists (a camera unplugged, a monitor
// removed) cannot be recorded: the pickers dim it and start is disabled.
TEST_F(AppViewModelTest, ASelectedSourceNoLongerListedIsUnavailable) {
    EXPECT_TRUE(model.isSelectedDisplayAvailable());
    EXPECT_TRUE(model.isSelectedCameraAvailable());
    EXPECT_TRUE(model.isSelectedMicrophoneAvailable());
    struct Case {
        const char* what;
        std::function<void()> select;
        std::function<bool()> available;
    };
    const std::vector<Case> cases = {
        {"camera", [this] { model.setSelectedCamera(MVCamera("unplugged", "Old Camera", {})); },
         [this] { return model.isSelectedCameraAvailable(); }},
        {"microphone",
         [this] { model.setSelectedMicrophone(MVMicrophone("unplugged", "Old Microphone", {})); },
         [this] { return model.isSelectedMicrophoneAvailable(); }},
        {"display", [this] { model.setSelectedDisplay(MVDisplay()); },
         [this] { return model.isSelectedDisplayAvailable(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        QSignalSpy changed(&model, &AppViewModel::availabilityChanged);
        c.select();
        EXPECT_FALSE(c.available());
        EXPECT_FALSE(model.canStartRecording());
        EXPECT_GE(changed.count(), 1);
    }
    EXPECT_EQ(model.selectedMicrophoneStatus(), "") << "listed and available: no status";
    model.setSelectedMicrophone(MVMicrophone("unplugged", "Old Microphone", {}));
    EXPECT_EQ(model.selectedMicrophoneStatus(), "Not connected");
}

TEST_F(AppViewModelTest, StartRunsAsATaskAndRecordsWithTheConfiguredRecorder) {
    script->holdPrepare = true;
    QSignalSpy timeChanged(&model, &AppViewModel::recordingTimeChanged);

    model.startRecording();

    // The task waits in prepare() without blocking: the caller is back, the start is under way.
    EXPECT_TRUE(model.isStarting());
    EXPECT_EQ(script->prepares, 1);
    EXPECT_EQ(script->starts, 0);
    EXPECT_EQ(model.recordingDirectory(), QUrl::fromLocalFile(expectedDirectory()));
    EXPECT_TRUE(model.hasRecorder());
    EXPECT_EQ(timeChanged.count(), 0);

    ASSERT_EQ(script->created.size(), 1u);
    const EngineScript::Created& made = script->created[0];
    EXPECT_EQ(made.outputDirectory, QUrl::fromLocalFile(expectedDirectory()));
    EXPECT_FALSE(made.settings.allowFrameReordering);
    EXPECT_TRUE(made.settings.updatesUserPreferred);
    ASSERT_EQ(made.schema.size(), 2u);
    const auto* display = std::get_if<SchemaItem::Display>(&made.schema[0].value);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->displayID, MVDisplay::preferred()->id());
    EXPECT_EQ(display->excluding, ScreenRecordingExcludeOption::currentProcess |
                                      ScreenRecordingExcludeOption::screenRecordingIndicator);
    EXPECT_EQ(display->colorSpace, MVColorSpace::sRGB);
    EXPECT_TRUE(display->showsCursor);
    EXPECT_TRUE(display->mouseEvents);
    EXPECT_FALSE(display->keyboardEvents);
    EXPECT_FALSE(display->includeAudio);
    EXPECT_EQ(display->filename, "display.mp4");
    const auto* webcam = std::get_if<SchemaItem::Webcam>(&made.schema[1].value);
    ASSERT_TRUE(webcam);
    EXPECT_EQ(webcam->microphoneID, "test-microphone");
    EXPECT_EQ(webcam->cameraID, "test-camera");
    EXPECT_EQ(webcam->filename, "webcam.mp4");

    now = now.addSecs(2);
    script->openPrepare();
    ASSERT_TRUE(processEventsUntil([this] { return !model.isStarting(); }));

    EXPECT_EQ(script->starts, 1);
    EXPECT_TRUE(model.isRecording());
    EXPECT_FALSE(model.isPaused());
    EXPECT_EQ(model.recordingTime().startTime(), now);
    EXPECT_EQ(model.recordingTime().timerState(), TimerState::recording(now));
    EXPECT_EQ(timeChanged.count(), 1) << "fresh value and start() are one change";
    EXPECT_EQ(effects->panelStates, std::vector<State>{State::recordingMainHidden});
    EXPECT_TRUE(effects->alerts.empty());
    EXPECT_EQ(output(), std::vector<std::string>{"Start recording"});
}

TEST_F(AppViewModelTest, PrepareOrStartFailureAlertsAfterTheStartEnded) {
    bool first = true;
    for (const char* which : {"prepare", "start"}) {
        SCOPED_TRACE(which);
        if (!std::exchange(first, false))
            nextCase();
        const MVError error(MVError::Code::sourceNotFound, "The camera is not connected.",
                            "no device test-camera");
        (std::string(which) == "prepare" ? script->prepareError : script->startError) = error;
        const RecordingTime timeBefore = model.recordingTime();
        bool startingDuringAlert = true;
        effects->duringAlert = [&] { startingDuringAlert = model.isStarting(); };

        startAndSettle();

        ASSERT_EQ(effects->alerts.size(), 1u);
        EXPECT_EQ(effects->alerts[0].message, "Cannot start recording");
        EXPECT_EQ(effects->alerts[0].informativeText, "The camera is not connected.");
        EXPECT_FALSE(startingDuringAlert);
        EXPECT_TRUE(model.hasRecorder()) << "the unstarted recorder stays";
        EXPECT_EQ(model.recordingDirectory(), QUrl::fromLocalFile(expectedDirectory()));
        EXPECT_EQ(model.recordingTime(), timeBefore);
        EXPECT_TRUE(effects->panelStates.empty());
        EXPECT_TRUE(output().empty());
    }
}

TEST_F(AppViewModelTest, DeleteDuringPrepareSkipsTheStart) {
    script->holdPrepare = true;
    model.startRecording();
    ASSERT_TRUE(model.isStarting());

    model.deleteRecording();
    EXPECT_FALSE(model.hasRecorder());
    script->openPrepare();
    ASSERT_TRUE(processEventsUntil([this] { return !model.isStarting(); }));

    EXPECT_EQ(script->starts, 0);
    EXPECT_EQ(script->destroyed, 1) << "the task let go of the released recorder";
    EXPECT_FALSE(model.hasRecorder());
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(model.recordingTime().timerState(), TimerState::idle());
    EXPECT_EQ(effects->panelStates, std::vector<State>{State::allVisible});
    EXPECT_TRUE(effects->alerts.empty());
    const auto lines = output();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Reset recording");
    EXPECT_EQ(lines[1].rfind("Error deleting directory: ", 0), 0u) << lines[1];
}

TEST_F(AppViewModelTest, StopOpensTheBundle) {
    startAndSettle();
    const QUrl directory = QUrl::fromLocalFile(expectedDirectory());
    now = now.addSecs(7);
    std::vector<bool> stopping;
    QObject watch; // ends the connection with the test
    QObject::connect(&model, &AppViewModel::isStoppingChanged, &watch,
                     [&] { stopping.push_back(model.isStopping()); });

    model.stopRecording();
    ASSERT_TRUE(processEventsUntil([this] { return !model.isStopping(); }));

    EXPECT_EQ(stopping, (std::vector<bool>{true, false}));
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(model.recordingTime().timerState(), TimerState::still(7));
    // The panels change before the bundle is there to open.
    EXPECT_EQ(effects->journal,
              (std::vector<QString>{"panels:recordingMainHidden", "panels:allVisible",
                                    "open:" + directory.toString()}));
    EXPECT_TRUE(model.hasRecorder()) << "recorder and directory stay after a stop";
    EXPECT_EQ(model.recordingDirectory(), directory);
    EXPECT_EQ(script->stops, 1);
    EXPECT_EQ(output(), (std::vector<std::string>{"Start recording", "Stopped recording"}));
}

TEST_F(AppViewModelTest, StopWithoutRecorderDoesNothing) {
    QSignalSpy stopping(&model, &AppViewModel::isStoppingChanged);
    model.stopRecording();
    processEventsFor(0);
    EXPECT_EQ(stopping.count(), 0);
    EXPECT_TRUE(effects->journal.empty());
    EXPECT_TRUE(output().empty());
}

TEST_F(AppViewModelTest, StopErrors) {
    // A partial result is reported and opened after the alert; any other error is dropped.
    for (bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "partial result" : "other error");
        if (!partial)
            nextCase();
        const QUrl saved = QUrl::fromLocalFile(QDir(scratch->path()).filePath("partial.mivolt"));
        if (partial)
            script->stopPartialError =
                MVPartialResultError({saved}, "Only part was saved.", "webcam.mp4: not finalised");
        else
            script->stopError = MVError(MVError::Code::pipelineFailed, "Failed.", "eos timeout");
        startAndSettle();
        bool stoppingDuringAlert = false;
        effects->duringAlert = [&] { stoppingDuringAlert = model.isStopping(); };

        model.stopRecording();
        ASSERT_TRUE(processEventsUntil([this] { return !model.isStopping(); }));

        if (partial) {
            ASSERT_EQ(effects->alerts.size(), 1u);
            EXPECT_EQ(effects->alerts[0].message, "Error while stopping recording");
            EXPECT_EQ(effects->alerts[0].informativeText, "Only part was saved.");
            EXPECT_TRUE(stoppingDuringAlert);
            EXPECT_EQ(effects->journal,
                      (std::vector<QString>{"panels:recordingMainHidden", "panels:allVisible",
                                            "alert:Error while stopping recording",
                                            "open:" + saved.toString()}));
            EXPECT_EQ(output(), (std::vector<std::string>{
                                    "Start recording", "Stopped recording",
                                    "Error while stopping: webcam.mp4: not finalised"}));
        } else {
            EXPECT_TRUE(effects->alerts.empty());
            EXPECT_TRUE(effects->opened.empty());
            EXPECT_EQ(output(), (std::vector<std::string>{"Start recording", "Stopped recording"}));
        }
        EXPECT_FALSE(model.isRecording());
    }
}

TEST_F(AppViewModelTest, AbortReasons) {
    const MVError error(MVError::Code::deviceVanished, "The camera was disconnected.",
                        "v4l2src0: device gone");
    struct Case {
        const char* name;
        MVAbortReason reason;
        std::vector<QString> journal; // after the start's panel write
        std::vector<std::string> lines;
    };
    const QString bundle = "open:" + QUrl::fromLocalFile(expectedDirectory()).toString();
    const MVRecorderResult result{QUrl::fromLocalFile(expectedDirectory())};
    const std::vector<Case> cases = {
        {"user stopped",
         MVAbortReasons::UserStopped{result},
         {"panels:allVisible", bundle},
         {"Start recording", "Stopped recording"}},
        {"interrupted",
         MVAbortReasons::Interrupted{result, error},
         {"panels:allVisible", "alert:Recording stopped", bundle},
         {"Start recording", "Stopped recording"}},
        {"failed",
         MVAbortReasons::Failed{result, error},
         {"panels:allVisible", "alert:Recording failed", bundle},
         {"Start recording", "Stopped recording", "Recording failed: v4l2src0: device gone"}},
        {"unknown",
         MVAbortReasons::Unknown{42},
         {"panels:allVisible"},
         {"Start recording", "Stopped recording",
          "Recorder failed with abort reason that is not supported."}},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!std::exchange(first, false))
            nextCase();
        startAndSettle();
        effects->journal.clear();
        now = now.addSecs(3);

        // The recorder may report from any thread; the view model is only touched on its own.
        std::thread([abort = script->onAbort, reason = c.reason] { abort(reason); }).join();
        EXPECT_TRUE(model.isRecording()) << "handled on the main thread, not on the caller's";
        ASSERT_TRUE(processEventsUntil([this] { return !model.isRecording(); }));
        processEventsFor(0);

        EXPECT_EQ(model.recordingTime().timerState(), TimerState::still(3));
        EXPECT_EQ(effects->journal, c.journal);
        for (const auto& alert : effects->alerts)
            EXPECT_EQ(alert.informativeText, "The camera was disconnected.");
        EXPECT_EQ(output(), c.lines);
        EXPECT_TRUE(model.hasRecorder());
        EXPECT_FALSE(model.isStarting());
        EXPECT_FALSE(model.isStopping());
    }
}

TEST_F(AppViewModelTest, PauseAndResumeReachTheRecorderOnlyWhileItRecords) {
    // No recorder: bookkeeping only.
    model.pauseRecording();
    EXPECT_TRUE(model.isPaused());
    model.resumeRecording();
    EXPECT_FALSE(model.isPaused());

    startAndSettle();
    model.resumeRecording(); // nothing to resume
    EXPECT_EQ(script->resumes, 0);
    now = now.addSecs(2);
    model.pauseRecording();
    EXPECT_EQ(script->pauses, 1);
    EXPECT_EQ(model.recorder()->state(), MVRecorder::State::paused);
    model.pauseRecording(); // already paused: the timer restarts its pause, the recorder stays
    EXPECT_EQ(script->pauses, 1);
    now = now.addSecs(5);
    model.resumeRecording();
    EXPECT_EQ(script->resumes, 1);
    EXPECT_EQ(model.recorder()->state(), MVRecorder::State::recording);
    EXPECT_EQ(model.recordingTime().timerState(), TimerState::recording(now.addSecs(-2)));

    EXPECT_EQ(output(), (std::vector<std::string>{"Paused recording", "Resumed recording",
                                                  "Start recording", "No pause start time",
                                                  "Resumed recording", "Paused recording",
                                                  "Paused recording", "Resumed recording"}));
}

TEST_F(AppViewModelTest, DeleteRemovesTheDirectoryAndASecondDeleteReportsIt) {
    startAndSettle();
    const QString directory = expectedDirectory();
    ASSERT_TRUE(QDir().mkpath(directory + "/inner"));
    QFile file(directory + "/display.mp4");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    model.deleteRecording();
    EXPECT_FALSE(QFileInfo::exists(directory));
    EXPECT_FALSE(model.hasRecorder());
    EXPECT_EQ(script->stops, 0) << "released, not stopped";
    EXPECT_EQ(script->destroyed, 1);
    EXPECT_EQ(model.recordingTime().timerState(), TimerState::idle());
    EXPECT_EQ(model.recordingDirectory(), QUrl::fromLocalFile(directory));
    EXPECT_EQ(effects->panelStates.back(), State::allVisible);

    model.deleteRecording();
    EXPECT_EQ(output(),
              (std::vector<std::string>{"Start recording", "Reset recording", "Reset recording",
                                        "Error deleting directory: " + directory.toStdString() +
                                            ": No such file or directory"}));
}

TEST_F(AppViewModelTest, RestartReleasesTheRecorderAndStartsInANewDirectory) {
    startAndSettle();
    const QUrl first = model.recordingDirectory();
    now = now.addSecs(4);

    model.restartRecording();
    EXPECT_EQ(script->destroyed, 1) << "the old recorder is released at once";
    ASSERT_TRUE(processEventsUntil([this] { return !model.isStarting(); }));

    EXPECT_EQ(script->stops, 0);
    EXPECT_EQ(script->created.size(), 2u);
    EXPECT_NE(model.recordingDirectory(), first);
    EXPECT_EQ(model.recordingDirectory(), QUrl::fromLocalFile(expectedDirectory()));
    EXPECT_TRUE(model.isRecording());
    EXPECT_EQ(model.recordingTime().startTime(), now);
    EXPECT_EQ(effects->panelStates,
              (std::vector<State>{State::recordingMainHidden, State::allVisible,
                                  State::recordingMainHidden}));
    const auto lines = output();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Reset recording");
    EXPECT_EQ(lines[3], "Start recording");
}

// Restart deletes the running recording only when a new one can start; otherwise the recording
// goes on and the alert says why.
TEST_F(AppViewModelTest, RestartThatCannotStartKeepsTheRecording) {
    startAndSettle();
    const QUrl directory = model.recordingDirectory();
    ASSERT_TRUE(QDir().mkpath(directory.toLocalFile()));
    const std::shared_ptr<MVRecorder> recorder = model.recorder();
    struct Case {
        const char* what;
        std::function<void()> spoil, mend;
        QString says;
    };
    const MVCamera camera = *model.selectedCamera();
    const std::vector<Case> cases = {
        {"no camera", [this] { model.setSelectedCamera(std::nullopt); },
         [&] { model.setSelectedCamera(camera); },
         "Please select a camera. The current recording goes on."},
        {"camera unplugged",
         [this] { model.setSelectedCamera(MVCamera("unplugged", "Old Camera", {})); },
         [&] { model.setSelectedCamera(camera); },
         "The camera “Old Camera” is not available. The current recording goes on."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        effects->alerts.clear();
        c.spoil();
        model.restartRecording();
        ASSERT_EQ(effects->alerts.size(), 1u);
        EXPECT_EQ(effects->alerts[0].message, "Cannot restart recording");
        EXPECT_EQ(effects->alerts[0].informativeText, c.says);
        EXPECT_EQ(model.recorder(), recorder);
        EXPECT_TRUE(model.isRecording());
        EXPECT_EQ(script->destroyed, 0);
        EXPECT_TRUE(QDir(directory.toLocalFile()).exists()) << "nothing was deleted";
        c.mend();
    }
    EXPECT_EQ(script->created.size(), 1u);
}

// While a recording runs, the pickers cannot change what it records.
TEST_F(AppViewModelTest, ThePickersCannotChangeTheSourcesOfARunningRecording) {
    EXPECT_TRUE(model.canChangeSources());
    startAndSettle();
    ASSERT_TRUE(model.isRecording());
    EXPECT_FALSE(model.canChangeSources());
    const MVCamera camera = *model.selectedCamera();
    model.setSelectedCameraValue(QVariant());
    model.setSelectedMicrophoneValue(QVariant());
    ASSERT_TRUE(model.selectedCamera());
    EXPECT_EQ(model.selectedCamera()->id(), camera.id());
    EXPECT_TRUE(model.selectedMicrophone());
    model.stopRecording();
    ASSERT_TRUE(processEventsUntil([this] { return !model.isStopping(); }));
    EXPECT_TRUE(model.canChangeSources());
    model.setSelectedCameraValue(QVariant());
    EXPECT_FALSE(model.selectedCamera());
}

TEST_F(AppViewModelTest, SelectedScreenSelectsTheDisplayOfThatScreen) {
    const std::vector<MVDisplay> displays = MVDisplay::displays();
    if (displays.empty() || !displays.front().screen())
        GTEST_SKIP() << "no display with a screen here";
    const MVDisplay first = displays.front();
    model.setSelectedDisplay(first);
    QSignalSpy changed(&model, &AppViewModel::selectedDisplayChanged);

    model.setSelectedScreen(first.screen());
    EXPECT_EQ(changed.count(), 0) << "the same screen changes nothing";

    const QRect nowhere(5000, 5000, 10, 10);
    model.setSelectedScreen(Screen::makeVirtual("nowhere", nowhere, nowhere));
    EXPECT_FALSE(model.selectedDisplay());
    EXPECT_FALSE(model.canStartRecording());
    EXPECT_EQ(changed.count(), 1);

    model.setSelectedScreen(first.screen());
    ASSERT_TRUE(model.selectedDisplay());
    EXPECT_EQ(model.selectedDisplay()->id(), first.id());
    EXPECT_EQ(model.selectedScreen(), first.screen());
}

} // namespace
