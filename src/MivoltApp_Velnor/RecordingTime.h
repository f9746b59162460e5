#pragma once

#include "MivoltApp_Velnor/TimerState.h"

#include <QDateTime>
#include <QObject>

#include <optional>
#include <utility>
#include <vector>

// The timing of one recording: start, pauses, and what the timer shows. A plain value.
class RecordingTime {
    Q_GADGET
    QML_VALUE_TYPE(recordingTime)
    Q_PROPERTY(TimerState timerState READ timerState CONSTANT)
    Q_PROPERTY(bool isRecording READ isRecording CONSTANT)
    Q_PROPERTY(bool isPaused READ isPaused CONSTANT)

public:
    RecordingTime(); // fresh: idle, started now

    TimerState timerState() const { return timerState_; }
    bool isRecording() const { return isRecording_; }
    bool isPaused() const { return isPaused_; }

    // (implementation to follow: startTime, pauseStarted, pauses, pausedDuration, start, pause,
    // resume, stop, reset, and the injectable wall clock)

private:
    TimerState timerState_;
    bool isRecording_ = false;
    bool isPaused_ = false;
};
