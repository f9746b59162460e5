#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// What the timer view shows: nothing yet (idle), a frozen number of seconds (still), or a live
// time counted from a reference date (recording).
class TimerState {
    Q_GADGET
    QML_VALUE_TYPE(timerState)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(double seconds READ seconds CONSTANT) // still
    Q_PROPERTY(QDateTime date READ date CONSTANT)    // recording: now minus this is shown

public:
    enum Kind { Idle, Still, Recording };
    Q_ENUM(Kind)

    TimerState() = default;
    static TimerState idle() { return {}; }
    static TimerState still(double seconds);
    static TimerState recording(QDateTime reference);

    Kind kind() const { return kind_; }
    double seconds() const { return seconds_; }
    QDateTime date() const { return date_; }

    bool operator==(const TimerState&) const = default;

private:
    Kind kind_ = Idle;
    double seconds_ = 0;
    QDateTime date_;
};
