#pragma once

#include "MivoltApp_Velnor/TimerState.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>
#include <vector>

// The timing of one recording: start, pauses, and what the timer shows. A plain value; the
// recorded length is the wall-clock time since the start minus the finished pauses. Each
// operation writes its line to standard output. Dates come from WallClock.
class RecordingTime {
    Q_GADGET
    QML_VALUE_TYPE(recordingTime)
    Q_PROPERTY(TimerState timerState READ timerState CONSTANT)
    Q_PROPERTY(bool isRecording READ isRecording CONSTANT)
    Q_PROPERTY(bool isPaused READ isPaused CONSTANT)

public:
    using Pause = std::pair<QDateTime, QDateTime>; // start, end

    RecordingTime();                             // fresh: idle, started now
    explicit RecordingTime(QDateTime startTime); // fresh: idle, started then

    TimerState timerState() const { return timerState_; }
    bool isRecording() const { return isRecording_; }
    bool isPaused() const { return isPaused_; }
    QDateTime startTime() const { return startTime_; }
    std::optional<QDateTime> pauseStarted() const { return pauseStarted_; }
    const std::vector<Pause>& pauses() const { return pauses_; }
    // Seconds spent in finished pauses; a pause in progress does not count.
    double pausedDuration() const;

    void start();
    void pause();
    void resume();
    void stop();
    void stop(const QDateTime& at); // the recording ended then (before now)
    void reset();

    bool operator==(const RecordingTime&) const = default;

private:
    // now - startTime - pausedDuration
    double recordedSeconds(const QDateTime& now) const;
    QDateTime liveReference() const; // startTime + pausedDuration

    TimerState timerState_;
    bool isRecording_ = false;
    bool isPaused_ = false;
    QDateTime startTime_;
    std::optional<QDateTime> pauseStarted_;
    std::vector<Pause> pauses_;
};
