#!/usr/bin/env bash
# A microphone that starts late starts late alone: on an X server and a PulseAudio server of its
# own, mivolt-record records the screen, the test camera and a microphone that delivers nothing
# for 1.5 s after the recorder opened it (a pipe source nobody writes to until then). The display's and the camera's
# files must start with a picture at 0 (no empty edit, nothing held back waiting for the
# microphone); the audio starts later on the same timeline.
#
#   late-microphone.sh --recorder PATH --work DIR
set -euo pipefail
while [[ $# -gt 0 ]]; do
    case $1 in
        --recorder) recorder=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        *) echo "late-microphone.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[[ -n ${recorder:-} && -n ${work:-} ]] || { echo "usage: late-microphone.sh --recorder PATH --work DIR" >&2; exit 2; }
if [[ -e $work && ! -e $work/.late-microphone && -n $(ls -A "$work" 2>/dev/null) ]]; then
    echo "late-microphone.sh: $work is not empty and not one of ours; not removing it" >&2
    exit 2
fi
rm -rf "$work"
mkdir -p "$work/home" "$work/runtime"
touch "$work/.late-microphone"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
unset PULSE_SERVER

pids=()
hold=
cleanup() {
    local pid
    # The tone's writes block while the pipe is held open: let them fail instead.
    [[ -n $hold ]] && exec {hold}>&-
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

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r display_number <"$work/displayfd" || fail "Xvfb did not start"
export DISPLAY=:$display_number

env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --load="module-native-protocol-unix socket=$work/pulse-native auth-anonymous=1" \
    --load="module-pipe-source source_name=late_mic file=$work/microphone.fifo format=s16le \
rate=48000 channels=2 source_properties=device.description=Late-microphone" \
    >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$work/pulse-native
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
# The server makes the pipe. Held open for writing (so the source reads no end of file) but
# silent until the tone starts.
exec {hold}<>"$work/microphone.fifo"

export MIVOLT_TEST_DEVICES=1 QT_QPA_PLATFORM=xcb
"$recorder" --seconds 4 --camera test-camera --microphone late_mic \
    --output "$work/recording.mivolt" >"$work/recorder.out" 2>"$work/recorder.err" &
recorder_pid=$!
pids+=("$recorder_pid")
# 1.5 s after the recorder opened its stream on the microphone, the tone starts.
coproc EVENTS { exec pactl subscribe; }
pids+=("$EVENTS_PID")
while IFS= read -r -t 30 event <&"${EVENTS[0]}"; do
    [[ $event == *"'new' on source-output"* ]] && break
done
[[ ${event:-} == *"'new' on source-output"* ]] || fail "the recorder opened no stream on the microphone"
sleep 1.5
ffmpeg -v error -nostdin -re -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=6" \
    -ac 2 -f s16le - >"$work/microphone.fifo" 2>"$work/tone.err" {hold}>&- &
pids+=($!)
wait "$recorder_pid" || fail "mivolt-record failed"

bundle=$work/recording.mivolt
# The first presentation time of each stream, edit lists applied.
first() {
    ffprobe -v error -select_streams "$2" -show_entries packet=pts_time -of csv=p=0 \
        -read_intervals "%+#1" "$bundle/$1" | head -1 | tr -d ,
}
display=$(first display.mp4 v:0)
camera=$(first webcam.mp4 v:0)
audio=$(first webcam.mp4 a:0)
echo "first display frame at $display s, first camera frame at $camera s, audio from $audio s"
awk -v d="$display" -v c="$camera" -v a="$audio" 'BEGIN {
    bad = 0
    # A frame time, for the camera whose first frame comes a moment after the display.
    if (d > 0.034) { print "the display starts late: " d " s"; bad = 1 }
    if (c > 0.034) { print "the camera starts late: " c " s"; bad = 1 }
    if (a < 0.3) { print "the audio starts at " a " s, before the microphone delivered"; bad = 1 }
    exit bad }' || fail "the streams did not start where they should"
echo "PASS"
