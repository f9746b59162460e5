#!/usr/bin/env bash
# End to end, MivoltApp-Velnor on its own X server with a real tray host: the tray icon appears
# once a host starts, a click shows the panels under it, "Start recording" records, the strip's
# stop button ends the recording, the bundle handed to xdg-open holds two playable files, and a
# second start only hands a reopen to the running instance.
#   velnor-recording.sh <MivoltApp-Velnor> <screenshot folder>
# Test devices stand in for camera and microphone; every permission is granted.
set -euo pipefail
app=$1
shots=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# An X server of our own, so that nothing else draws on it or clicks into it.
unset DISPLAY
MIVOLT_SCREEN_SIZE=1280x800
export MIVOLT_SCREEN_SIZE
source "$root/scripts/desktop-session"
session_display
session_compositor
session_audio
# Its own single-instance socket and settings: another test run on the machine may run it too.
session_private_dirs

work="$session_dir/e2e"
mkdir -p "$work/bin" "$work/tmp" "$shots"
rm -f "$shots"/velnor-*.png

fail() {
    echo "FAIL: $*" >&2
    import -window root "$shots/velnor-failure.png" || true
    local name id
    for name in MainPanel ControlsPanel CameraPreviewPanel; do
        id=$(visible "$name" | head -n 1) || continue
        import -window "$id" "$shots/velnor-failure-$name.png" || true
    done
    echo "--- application stdout" >&2; cat "$work/app.out" >&2 || true
    echo "--- application stderr" >&2; cat "$work/app.err" >&2 || true
    exit 1
}

wait_seconds=60
source "$(dirname "${BASH_SOURCE[0]}")/x11-helpers.sh"

# The tray icon: the application's one small window (the panels and windows are larger).
tray_icon() {
    local id w h found=1
    for id in $(search --classname '^MivoltApp-Velnor$'); do
        read -r _ _ w h < <(window_geometry "$id")
        if ((w <= 64 && h <= 64)); then
            echo "$id"
            found=0
        fi
    done
    return $found
}
shot() { import -window root "$shots/velnor-$1.png"; }


# A stand-in for the desktop's opener: notes what it was given.
cat >"$work/bin/xdg-open" <<EOT
#!/bin/sh
printf '%s\n' "\$@" >>"$work/opened.txt"
EOT
chmod +x "$work/bin/xdg-open"

PATH="$work/bin:$PATH" TMPDIR="$work/tmp" MIVOLT_TEST_DEVICES=1 \
    MIVOLT_TEST_AUTHORIZATION=granted \
    "$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
session_pids+=($app_pid)

# No tray host yet: said once on standard error; the icon comes when the host does.
wait_for_line "$work/app.err" "No system tray host is running" "$app_pid" \
    || fail "no word of the missing tray host"
trayer --edge top --align center --widthtype request --height 24 --transparent false \
    >"$work/trayer.log" 2>&1 &
session_pids+=($!)
wait_for tray_icon || fail "the tray icon did not appear in the tray host"
[[ $(grep -c "No system tray host is running" "$work/app.err") == 1 ]] \
    || fail "the missing tray host was reported more than once"
shot 1-tray-icon

read -r ix iy iw ih < <(window_geometry "$(tray_icon | head -n 1)") || fail "no geometry for the tray icon"
echo "tray icon at $ix,$iy ${iw}x$ih"
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1

wait_for visible MainPanel || fail "the main panel did not appear after the tray click"
wait_for visible CameraPreviewPanel || fail "the camera preview did not appear"
wait_for visible ControlsPanel || fail "the controls strip did not appear"

read -r mx my mw mh < <(geometry MainPanel) || fail "no geometry for MainPanel"
read -r px py pw ph < <(geometry CameraPreviewPanel) || fail "no geometry for CameraPreviewPanel"
read -r cx cy cw ch < <(geometry ControlsPanel) || fail "no geometry for ControlsPanel"
echo "main panel at $mx,$my ${mw}x$mh; preview at $px,$py ${pw}x$ph; strip at $cx,$cy ${cw}x$ch"
[[ $mx == "$ix" ]] || fail "main panel's left edge $mx is not the icon's left edge $ix"
[[ $my == $((iy + ih + 8)) ]] || fail "main panel's top $my is not 8 below the icon's bottom $((iy + ih))"
screen_h=${MIVOLT_SCREEN_SIZE#*x}
[[ $px == 24 && $((py + ph)) == $((screen_h - 24)) ]] \
    || fail "camera preview at $px,$py is not 24 from the bottom-left corner"
[[ $cx == 16 ]] || fail "controls strip at x $cx, not 16"
if grep -q "Cannot set panel positions" "$work/app.out"; then fail "panels were not placed"; fi

# "Start recording" is the red capsule of the main panel: its middle, as "x y" in the panel,
# once the panel has been drawn. Read from the window itself, whatever the compositor does.
find_start_button() {
    import -window "$(visible MainPanel | head -n 1)" "$work/main.png" &&
        convert "$work/main.png" -alpha off -depth 8 "$work/main.ppm"
    python3 - "$work/main.ppm" >"$work/start-button.txt" <<'EOT'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
width, height = int(fields[1]), int(fields[2])
pixels = data[pos + 1:]
def red(x, y):
    r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
    return r > 200 and r - g > 60 and r - b > 60
# Rows mostly red belong to the button; red text elsewhere ("No camera") does not count.
rows = [y for y in range(height) if sum(red(x, y) for x in range(width)) > width // 2]
if not rows:
    sys.exit("no red button in the main panel")
xs = [x for x in range(width) if red(x, rows[len(rows) // 2])]
print((min(xs) + max(xs)) // 2, (rows[0] + rows[-1]) // 2)
EOT
}
wait_for find_start_button || fail "no start button in the main panel"
shot 2-panels-shown
read -r bx by <"$work/start-button.txt" || fail "no start button position"
xdotool mousemove $((mx + bx)) $((my + by)) click 1

wait_for grep -qx "Start recording" "$work/app.out" || fail "the recording did not start"
wait_for not_visible MainPanel || fail "the main panel stayed on screen while recording"
visible CameraPreviewPanel >/dev/null || fail "the camera preview went away while recording"
visible ControlsPanel >/dev/null || fail "the controls strip went away while recording"
shot 3-recording

sleep 3 # the length of the recording

# The strip's stop button is its first control: a 44-point circle at the top of the 226-point
# column, centred in the 242-point strip.
read -r cx cy cw ch < <(geometry ControlsPanel) || fail "no geometry for ControlsPanel"
xdotool mousemove $((cx + cw / 2)) $((cy + (ch - 226) / 2 + 22)) click 1
wait_for grep -qx "Stopped recording" "$work/app.out" || fail "the stop button did not stop"
wait_for test -s "$work/opened.txt" || fail "the finished bundle was not opened"
wait_for visible MainPanel || fail "the main panel did not come back after the stop"
shot 4-stopped

opened=$(head -n 1 "$work/opened.txt")
bundle=${opened#file://}
echo "opened: $opened"
[[ $bundle == "$work/tmp/"*.mivolt || $bundle == "$work/tmp/"*.mivolt/ ]] \
    || fail "opened $opened, not a bundle in the temporary directory"
# Every frame decodes, and the packets of each stream come in strictly increasing order.
for file in display.mp4 webcam.mp4; do
    [[ -s $bundle/$file ]] || fail "$file missing from the bundle"
    decoded=$(ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames \
        -of csv=p=0 "$bundle/$file" 2>&1) || fail "$file does not decode: $decoded"
    [[ $decoded != *rror* ]] || fail "$file decodes with errors: $decoded"
    echo "$file: ${decoded//$'\n'/ }"
    awk -F, -v f="$file" '$1 == "video" && $2 < 20 { print f " holds only " $2 " frames"; bad = 1 }
        END { exit bad }' <<<"$decoded" || fail "$file holds too few frames: $decoded"
    order=$(ffprobe -v error -show_entries packet=stream_index,dts -of csv=p=0 "$bundle/$file" |
        awk -F, '$2 != "N/A" { if (($1 in last) && $2 <= last[$1]) print "stream " $1 ": dts " $2 " after " last[$1]; last[$1] = $2 }')
    [[ -z $order ]] || fail "$file has packets out of order: $(head -n 3 <<<"$order")"
done
probe() { ffprobe -v error -show_entries "$2" -of csv=p=0 "$1"; }
[[ $(probe "$bundle/display.mp4" stream=codec_type,codec_name) == "h264,video" ]] \
    || fail "display.mp4 is not one H.264 video stream: $(probe "$bundle/display.mp4" stream=codec_type,codec_name)"
streams=$(probe "$bundle/webcam.mp4" stream=codec_type,codec_name | sort | tr '\n' ' ')
[[ $streams == "aac,audio h264,video " ]] || fail "webcam.mp4 holds $streams, not H.264 video and AAC audio"
for file in display.mp4 webcam.mp4; do
    duration=$(probe "$bundle/$file" format=duration)
    awk -v d="$duration" 'BEGIN { exit !(d >= 2 && d < 30) }' \
        || fail "$file lasts $duration s, not about 3 s"
done
# Started again while it runs: the second start hands over and leaves; nothing changes.
second=$(TMPDIR="$work/tmp" MIVOLT_TEST_DEVICES=1 MIVOLT_TEST_AUTHORIZATION=granted \
    timeout 60 "$app" 2>&1) || fail "a second start did not exit cleanly: $second"
[[ $second == *"already running"* ]] || fail "a second start did not find the first: $second"
kill -0 "$app_pid" || fail "the running instance went away on a second start"
visible MainPanel >/dev/null || fail "a reopen changed the panels"
echo "PASS: recorded $bundle; screenshots in $shots"
