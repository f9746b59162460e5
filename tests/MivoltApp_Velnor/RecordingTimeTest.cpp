// The timer bookkeeping on a stepped wall clock.
#include "MivoltApp_Velnor/RecordingTime.h"
#include "MivoltApp_Velnor/WallClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class RecordingTimeTest : public testing::Test {
protected:
    void SetUp() override {
        WallClock::set([this] { return now; });
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        if (!outputTaken)
            testing::internal::GetCapturedStdout();
        WallClock::set({});
    }

    void step(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }
    QDateTime at(double seconds) const { return t0.addMSecs(qint64(seconds * 1000)); }
    std::vector<std::string> lines() {
        outputTaken = true;
        std::vector<std::string> result;
        std::string text = testing::internal::GetCapturedStdout(), line;
        for (char c : text) {
            if (c == '\n') {
                result.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        EXPECT_TRUE(line.empty()) << "unterminated line: " << line;
        return result;
    }

    const QDateTime t0{QDate(2025, 3, 14), QTime(9, 30, 15), Qt::LocalTime};
    QDateTime now = t0;
    bool outputTaken = false;
};

TEST_F(RecordingTimeTest, FreshValueIsIdleAndStartsNow) {
    RecordingTime time;
    EXPECT_EQ(time.timerState(), TimerState::idle());
    EXPECT_FALSE(time.isRecording());
    EXPECT_FALSE(time.isPaused());
    EXPECT_EQ(time.startTime(), t0);
    EXPECT_FALSE(time.pauseStarted());
    EXPECT_TRUE(time.pauses().empty());
    EXPECT_EQ(time.pausedDuration(), 0.0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(RecordingTimeTest, TenSecondsPauseFiveThenThreeMoreFreezesAtThirteen) {
    RecordingTime time;
    time.start();
    EXPECT_TRUE(time.isRecording());
    EXPECT_EQ(time.timerState(), TimerState::recording(t0));

    step(10);
    time.pause();
    EXPECT_TRUE(time.isPaused());
    EXPECT_EQ(time.pauseStarted(), at(10));
    EXPECT_EQ(time.timerState(), TimerState::still(10));

    step(5);
    time.resume();
    EXPECT_FALSE(time.isPaused());
    EXPECT_FALSE(time.pauseStarted());
    ASSERT_EQ(time.pauses().size(), 1u);
    EXPECT_EQ(time.pauses()[0], RecordingTime::Pause(at(10), at(15)));
    EXPECT_EQ(time.pausedDuration(), 5.0);
    // The live timer continues from the frozen value: now - date is 10 s again.
    EXPECT_EQ(time.timerState(), TimerState::recording(at(5)));

    step(3);
    time.stop();
    EXPECT_FALSE(time.isRecording());
    EXPECT_EQ(time.timerState(), TimerState::still(13));
    EXPECT_EQ(time.pauses().size(), 1u);

    EXPECT_EQ(lines(), (std::vector<std::string>{"Start recording", "Paused recording",
                                                 "Resumed recording", "Stopped recording"}));
}

TEST_F(RecordingTimeTest, StopDuringPauseFreezesTheValueShownWhenThePauseBegan) {
    RecordingTime time;
    time.start();
    step(4.25);
    time.pause();
    const TimerState shownAtPause = time.timerState();
    step(6);
    time.stop();

    EXPECT_EQ(time.timerState(), shownAtPause);
    EXPECT_EQ(time.timerState(), TimerState::still(4.25));
    EXPECT_FALSE(time.isRecording());
    EXPECT_TRUE(time.isPaused()) << "stop leaves isPaused as it was";
    EXPECT_FALSE(time.pauseStarted());
    ASSERT_EQ(time.pauses().size(), 1u);
    EXPECT_EQ(time.pauses()[0], RecordingTime::Pause(at(4.25), at(10.25)));
}

TEST_F(RecordingTimeTest, ResumeWithoutPauseSetsTheLiveTimerAndSaysSo) {
    RecordingTime time;
    time.start();
    step(2);
    time.resume();

    EXPECT_FALSE(time.isPaused());
    EXPECT_TRUE(time.pauses().empty());
    EXPECT_EQ(time.timerState(), TimerState::recording(t0));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Start recording", "No pause start time",
                                                 "Resumed recording"}));
}

TEST_F(RecordingTimeTest, SecondPauseOverwritesTheFirstAndTheTimeBetweenCountsAsRecorded) {
    RecordingTime time;
    time.start();
    step(2);
    time.pause();
    step(3);
    time.pause();
    EXPECT_EQ(time.pauseStarted(), at(5));
    EXPECT_EQ(time.timerState(), TimerState::still(5));

    step(4);
    time.resume();
    ASSERT_EQ(time.pauses().size(), 1u);
    EXPECT_EQ(time.pausedDuration(), 4.0);
    EXPECT_EQ(time.timerState(), TimerState::recording(at(4)));

    step(1);
    time.stop();
    EXPECT_EQ(time.timerState(), TimerState::still(6));
}

TEST_F(RecordingTimeTest, PausesAddUpAcrossSeveralResumes) {
    RecordingTime time;
    time.start();
    for (int i = 0; i < 3; ++i) {
        step(1);
        time.pause();
        step(0.5);
        time.resume();
    }
    step(1);
    time.stop();
    EXPECT_EQ(time.pauses().size(), 3u);
    EXPECT_DOUBLE_EQ(time.pausedDuration(), 1.5);
    EXPECT_DOUBLE_EQ(time.timerState().seconds(), 4.0);
}

TEST_F(RecordingTimeTest, ResetFromEveryStateGivesAFreshValueStartedNow) {
    const std::vector<std::pair<const char*, std::function<void(RecordingTime&)>>> states = {
        {"fresh", [](RecordingTime&) {}},
        {"running", [](RecordingTime& t) { t.start(); }},
        {"paused",
         [](RecordingTime& t) {
             t.start();
             t.pause();
         }},
        {"resumed",
         [this](RecordingTime& t) {
             t.start();
             t.pause();
             step(1);
             t.resume();
         }},
        {"stopped",
         [this](RecordingTime& t) {
             t.start();
             step(1);
             t.stop();
         }},
        {"stopped while paused",
         [this](RecordingTime& t) {
             t.start();
             t.pause();
             step(1);
             t.stop();
         }},
    };
    for (const auto& [name, reach] : states) {
        SCOPED_TRACE(name);
        RecordingTime time;
        step(1);
        reach(time);
        step(2);
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();

        time.reset();
        const RecordingTime fresh;
        EXPECT_EQ(time, fresh);
        EXPECT_EQ(time.startTime(), now);
        EXPECT_EQ(time.timerState(), TimerState::idle());
        EXPECT_FALSE(time.isRecording());
        EXPECT_FALSE(time.isPaused());
        EXPECT_FALSE(time.pauseStarted());
        EXPECT_TRUE(time.pauses().empty());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reset recording\n");
        testing::internal::CaptureStdout();
    }
}

} // namespace
