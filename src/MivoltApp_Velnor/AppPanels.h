#pragma once

#include <QObject>

namespace MivoltApp_Velnor {

// Owns the three floating panels (main, controls, camera preview) and the one visibility state
// they are switched by as a group.
class AppPanels : public QObject {
    Q_OBJECT

public:
    enum class State { hidden, allVisible, recordingMainHidden, recordingMainVisible };
    Q_ENUM(State)

    static AppPanels& shared();
    // For tests of the recording model: call before the first shared(); the instance then holds
    // and signals the state but creates no window.
    static void useWithoutWindows();

    State state() const { return state_; }
    // Stores the state and applies it to the panels at once; writing the current value applies
    // it again.
    void setState(State state);

signals:
    // Emitted synchronously on every write, the same value included.
    void stateWritten(MivoltApp_Velnor::AppPanels::State state);

private:
    AppPanels();
    State state_ = State::hidden;
};

} // namespace MivoltApp_Velnor
