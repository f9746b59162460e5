#include "MivoltApp_Velnor/TimerState.h"

TimerState TimerState::still(double seconds) {
    TimerState s;
    s.kind_ = Still;
    s.seconds_ = seconds;
    return s;
}

TimerState TimerState::recording(QDateTime reference) {
    TimerState s;
    s.kind_ = Recording;
    s.date_ = std::move(reference);
    return s;
}
