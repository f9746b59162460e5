import QtQuick
import MivoltApp.Velnor

// The elapsed time of a TimerState: "--:--" when idle, whole seconds as m:ss when still, and
// while recording the time since its reference date, advancing every second on its own.
Item {
    id: timer

    // The TimerState shown (not `state`: every item has one already).
    property var timerState
    readonly property alias text: label.text

    // Now, while recording; the clock below moves it on at each whole second of elapsed time.
    property double now: Date.now()
    // TimerState::Kind, whose enum a value type does not carry into QML.
    enum Kind { Idle, Still, Recording }
    readonly property int kind: timerState ? timerState.kind : TimerView.Idle

    function twoDigits(n) {
        return n < 10 ? "0" + n : "" + n;
    }
    // Minutes without padding, two-digit seconds; minutes go beyond 59.
    function minuteSecond(seconds) {
        const s = Math.floor(seconds);
        return Math.floor(s / 60) + ":" + twoDigits(s % 60);
    }
    // Like minuteSecond, with hours in front from the first hour on.
    function timerText(seconds) {
        const s = Math.max(0, Math.floor(seconds));
        const h = Math.floor(s / 3600);
        if (h === 0)
            return minuteSecond(s);
        return h + ":" + twoDigits(Math.floor(s % 3600 / 60)) + ":" + twoDigits(s % 60);
    }
    function elapsedMs() {
        return now - timerState.date.getTime();
    }
    function schedule() {
        if (kind !== TimerView.Recording) {
            clock.stop();
            return;
        }
        now = Date.now();
        const intoSecond = ((elapsedMs() % 1000) + 1000) % 1000;
        clock.interval = 1000 - intoSecond + 1;
        clock.restart();
    }

    implicitWidth: digitMetrics.advanceWidth
    implicitHeight: label.implicitHeight
    opacity: enabled ? 1 : 0.3

    Text {
        id: label
        anchors.centerIn: parent
        text: timer.kind === TimerView.Still ? timer.minuteSecond(timer.timerState.seconds)
            : timer.kind === TimerView.Recording ? timer.timerText(timer.elapsedMs() / 1000)
            : "--:--"
        font: Theme.body
        color: Theme.primary
    }

    // As wide as the widest digits would make it, so that the strip does not move while counting.
    TextMetrics {
        id: digitMetrics
        font: label.font
        text: label.text.replace(/[0-9]/g, "0")
    }

    Timer {
        id: clock
        repeat: false
        onTriggered: timer.schedule()
    }

    onKindChanged: schedule()
    onTimerStateChanged: schedule()
    Component.onCompleted: schedule()
}
