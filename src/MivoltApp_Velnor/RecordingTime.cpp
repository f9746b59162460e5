#include "MivoltApp_Velnor/RecordingTime.h"

#include "MivoltApp_Velnor/StandardOutput.h"
#include "MivoltApp_Velnor/WallClock.h"

#include <algorithm>
#include <cmath>

using MivoltApp_Velnor::printLine;

namespace {
double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}
} // namespace

RecordingTime::RecordingTime()
    : startTime_(WallClock::now()) {}

RecordingTime::RecordingTime(QDateTime startTime)
    : startTime_(std::move(startTime)) {}

double RecordingTime::pausedDuration() const {
    double total = 0;
    for (const auto& [begin, end] : pauses_)
        total += secondsBetween(begin, end);
    return total;
}

double RecordingTime::recordedSeconds(const QDateTime& now) const {
    return secondsBetween(startTime_, now) - pausedDuration();
}

QDateTime RecordingTime::liveReference() const {
    return startTime_.addMSecs(std::llround(pausedDuration() * 1000.0));
}

void RecordingTime::start() {
    isRecording_ = true;
    timerState_ = TimerState::recording(liveReference());
    printLine(QStringLiteral("Start recording"));
}

void RecordingTime::pause() {
    isPaused_ = true;
    const QDateTime now = WallClock::now();
    pauseStarted_ = now;
    timerState_ = TimerState::still(recordedSeconds(now));
    printLine(QStringLiteral("Paused recording"));
}

void RecordingTime::resume() {
    isPaused_ = false;
    if (pauseStarted_) {
        pauses_.emplace_back(*pauseStarted_, WallClock::now());
        pauseStarted_.reset();
    } else {
        printLine(QStringLiteral("No pause start time"));
    }
    timerState_ = TimerState::recording(liveReference());
    printLine(QStringLiteral("Resumed recording"));
}

void RecordingTime::stop() {
    stop(WallClock::now());
}

void RecordingTime::stop(const QDateTime& at) {
    isRecording_ = false;
    if (pauseStarted_) {
        pauses_.emplace_back(*pauseStarted_, std::max(at, *pauseStarted_));
        pauseStarted_.reset();
    }
    timerState_ = TimerState::still(std::max(0.0, recordedSeconds(at)));
    printLine(QStringLiteral("Stopped recording"));
}

void RecordingTime::reset() {
    *this = RecordingTime();
    printLine(QStringLiteral("Reset recording"));
}
