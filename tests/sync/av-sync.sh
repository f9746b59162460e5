#!/usr/bin/env bash
# Audio/video sync of mivolt-record, measured: on an X server and a PulseAudio server of its own,
# the recorder records the screen, the test camera and a microphone that hears a null sink (the
# sink's monitor remapped as a normal source), while sync-rig flashes the screen and beeps into
# the sink at irregular moments and its sensor notes when each event was really seen and heard.
# measure_sync.py then finds the events in display.mp4 and webcam.mp4 and checks that the beeps
# agree with the flashes (10 ms on average, 40 ms for any one event).
#
#   av-sync.sh --rig PATH --recorder PATH --work DIR [--seconds N] [--drift] [--stall S]
#
# --drift: 28 events in the first and 28 in the last 21 s, and the offsets at the start and at the
# end are compared (the long-recording check of bench/av-drift). --stall S: S seconds into the
# events the recorder's process is stopped (SIGSTOP) for 300 ms, as a busy machine or a debugger
# may stop it; no event falls within a second and a half after, and the events after it must be
# as well in sync as the others. DIR (new, or made by this script
# before) is emptied first and keeps the recording, the event table and the logs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
seconds=16
drift=()
stall=
while [[ $# -gt 0 ]]; do
    case $1 in
        --rig) rig=$2; shift 2 ;;
        --recorder) recorder=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --drift) drift=(--drift); shift ;;
        --stall) stall=$2; shift 2 ;;
        *) echo "av-sync.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[[ -n ${rig:-} && -n ${recorder:-} && -n ${work:-} ]] || {
    echo "usage: av-sync.sh --rig PATH --recorder PATH --work DIR [--seconds N] [--drift]" >&2
    exit 2
}

# Only a folder this script made before is emptied.
if [[ -e $work && ! -e $work/.av-sync && -n $(ls -A "$work" 2>/dev/null) ]]; then
    echo "av-sync.sh: $work is not empty and not one of ours; not removing it" >&2
    exit 2
fi
rm -rf "$work"
mkdir -p "$work/home" "$work/runtime"
touch "$work/.av-sync"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
unset PULSE_SERVER

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$work"/*.err "$work"/*.log; do
        [[ -s $log ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

xvfb_state() {
    if kill -0 "$xvfb_pid" 2>/dev/null; then echo "still running"; else
        wait "$xvfb_pid"
        echo "ended with status $?"
    fi
}

# The X server picks a free display number and tells it on a pipe.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r display_number <"$work/displayfd" || fail "Xvfb did not start"
xvfb_pid=${pids[-1]}
export DISPLAY=:$display_number
xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer ($(xvfb_state))"

# Off the session bus, where another server may hold PulseAudio's name (see desktop-session).
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --load="module-native-protocol-unix socket=$work/pulse-native auth-anonymous=1" \
    --load="module-null-sink sink_name=rig_out rate=48000 channels=2 \
sink_properties=device.description=Rig-speaker" \
    --load="module-remap-source source_name=rig_mic master=rig_out.monitor \
source_properties=device.description=Rig-microphone" \
    >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$work/pulse-native
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"

export MIVOLT_TEST_DEVICES=1 QT_QPA_PLATFORM=xcb
sources=$("$recorder" --list 2>"$work/list.err") ||
    fail "mivolt-record --list failed (Xvfb on $DISPLAY $(xvfb_state))"
display_id=$(awk -F'\t' '$1 == "display" { print $2; exit }' <<<"$sources")
[[ -n $display_id ]] || fail "mivolt-record lists no display"
grep -q $'^microphone\trig_mic\t' <<<"$sources" || fail "mivolt-record does not list the rig's microphone"

# N events from FROM on (at most until TO), at irregular intervals of 13 to 28 display frames
# (a fixed sequence) plus 1/N of a frame: a flash shows in the first frame captured after it, and
# with the flashes' phases in the frame interval spread evenly, the half frame taken off each
# leaves less than 1/(2N) of a frame of error in the mean, whatever the capture's own phase.
schedule() {
    awk -v from="$1" -v to="$2" -v n="$3" 'BEGIN {
        srand(8); frame = 1 / 30; t = from; out = ""
        for (i = 0; i < n && t <= to; i++) {
            out = out (out == "" ? "" : ",") sprintf("%.4f", t)
            t += (13 + int(rand() * 16)) * frame + frame / n
        }
        print out }'
}
last=$(awk -v s="$seconds" 'BEGIN { print s - 2.5 }')
if [[ -n $stall ]]; then
    events="$(schedule 0.3 "$(awk -v s="$stall" 'BEGIN { print s - 0.2 }')" 18),$(schedule \
        "$(awk -v s="$stall" 'BEGIN { print s + 1.6 }')" "$last" 18)"
elif [[ ${#drift[@]} -gt 0 ]]; then
    events="$(schedule 0.3 21 28),$(schedule "$(awk -v l="$last" 'BEGIN { print l - 21 }')" "$last" 28)"
else
    events=$(schedule 0.3 "$last" 18)
fi

# The rig's streams run before the recording starts, so that the sink's latency is settled; the
# events start once the recorder says it records.
coproc RIG { exec "$rig" --sink rig_out --source rig_mic --schedule "$events" \
    --out "$work/events.tsv" 2>"$work/rig.err"; }
rig_pid=$RIG_PID
pids+=("$rig_pid")
exec {rig_in}>&"${RIG[1]}" {rig_out}<&"${RIG[0]}"
read -r ready <&"$rig_out" && [[ $ready == ready ]] || fail "sync-rig did not start"

# The recorder's microphone may start a little after its pictures (the recording does not wait
# for it). The events start once its stream runs: in the two runs whose first beep the rig did
# not hear, the recording's audio began 0.16 and 0.19 s in (0 to 0.07 s in a dozen good runs).
mkfifo "$work/pulse-events.fifo"
pactl subscribe >"$work/pulse-events.fifo" &
pids+=($!)
exec {pulse_events}<"$work/pulse-events.fifo"
recorder_microphone_runs() {
    pactl list source-outputs | awk '
        /^Source Output/ { running = 0 }
        /Corked: no/ { running = 1 }
        /application.process.binary = "mivolt-record"/ && running { found = 1 }
        END { exit !found }'
}

mkfifo "$work/recorder.fifo"
"$recorder" --seconds "$seconds" --display "$display_id" --camera test-camera \
    --microphone rig_mic --output "$work/recording.mivolt" \
    >"$work/recorder.out" 2>"$work/recorder.fifo" &
recorder_pid=$!
pids+=("$recorder_pid")
exec {recorder_err}<"$work/recorder.fifo"
started=0
while IFS= read -r line <&"$recorder_err"; do
    echo "$line" >>"$work/recorder.err"
    [[ $line == "Recording to "* ]] && { started=1; break; }
done
[[ $started == 1 ]] || fail "mivolt-record did not start recording"
cat <&"$recorder_err" >>"$work/recorder.err" &
until recorder_microphone_runs; do
    IFS= read -r -t 30 _ <&"$pulse_events" || fail "mivolt-record's microphone stream did not run"
done
echo go >&"$rig_in"
if [[ -n $stall ]]; then
    sleep "$stall"
    kill -STOP "$recorder_pid"
    sleep 0.3
    kill -CONT "$recorder_pid"
fi

wait "$rig_pid" || fail "sync-rig failed"
wait "$recorder_pid" || fail "mivolt-record failed"
bundle=$work/recording.mivolt
/usr/bin/python3 "$here/measure_sync.py" --video "$bundle/display.mp4" --audio "$bundle/webcam.mp4" \
    --events "$work/events.tsv" "${drift[@]}"
