#!/usr/bin/env bash
# End to end, MivoltApp-Velnor itself on a headless sway (pixman, one 1280x720 output with moving
# content), its windows on XWayland, waybar as the StatusNotifier tray host, the ScreenCast
# portal of xdg-desktop-portal-wlr with PipeWire, run by the test's unprivileged user. A pointer
# comes from wayvnc (the compositor's virtual-pointer protocol), driven by vnc_pointer.py.
#   sway-app-e2e.sh <MivoltApp-Velnor> <xdg-desktop-portal-wlr's folder> <screenshot folder>
# (the portal's folder as the sway portal test has it: built once, by prepare.sh or the first
# test that needs it)
# Shows, in this order:
#   - the tray icon appears on waybar and reads on its dark bar (light pixels, not a dark blot)
#   - a click on it shows the main panel, the controls strip and the camera preview as floating
#     XWayland windows on the output (sway puts floating windows in the middle, wherever they
#     ask to be)
#   - "Start recording" starts a recording through the portal's chooser; the main panel goes
#   - after 2 s the strip's stop button stops it; the bundle handed to the opener holds a
#     display.mp4 of the output's size whose every frame decodes, and a webcam.mp4
# Screenshots (grim) go to the screenshot folder as sway-*.png.
# Exits 77 (skipped) when the stack cannot run here, and says why.
set -uo pipefail
app=$1
xdpw_folder=$2
shots=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wayland-session.sh"

problem=$(wayland_prerequisites)
[[ -z $problem ]] || skip "the Wayland stack cannot run here ($problem)"
for tool in waybar grim wayvnc ffprobe python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
done
mkdir -p "$shots"
rm -f "$shots"/sway-*.png
wl_xdpw=$("$here/build-xdpw.sh" "$xdpw_folder") || {
    [[ $? -eq 77 ]] && skip "xdg-desktop-portal-wlr could not be built from Debian's source package"
    echo "FAIL: building xdg-desktop-portal-wlr" >&2
    exit 1
}

wayland_user
# The test user may not reach the build tree: the program and its libraries go into the session.
mkdir -p "$wl_dir/app/bin"
cp "$app" "$(dirname "$app")/../lib/"lib{Mivolt,MivoltApp_Velnor,Platform}.so "$here/vnc_pointer.py" \
    "$wl_dir/app/"
# A stand-in for the desktop's opener: notes what it was given.
cat >"$wl_dir/app/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >>"$wl_dir/logs/opened.txt"
EOF
chmod -R a+rX "$wl_dir/app"
chmod 755 "$wl_dir/app/bin/xdg-open"
# The test devices; every permission granted but Screen Recording, which the portal's chooser
# (answering by itself) still grants at the recording's start.
wl_env+=(LD_LIBRARY_PATH="$wl_dir/app" MIVOLT_TEST_DEVICES=1 MIVOLT_TEST_AUTHORIZATION=granted)

shot() {
    # shot NAME: the whole output, as grim sees it, into the screenshot folder
    wayland_run grim "$wl_dir/logs/sway-$1.png" && cp "$wl_dir/logs/sway-$1.png" "$shots/"
}
fail() {
    echo "FAIL: $*" >&2
    [[ -z $wl_sway_pid ]] || shot failure 2>/dev/null
    local log
    for log in "$wl_dir"/logs/*.log "$wl_dir"/logs/opened.txt; do
        [[ -f $log ]] || continue
        echo "--- $(basename "$log")" >&2
        tail -n 20 "$log" >&2
    done
    exit 1
}
# Waits until "$@" succeeds or the process PID ($1) ends: a busy machine is waited for, the
# test's own time limit stands for a hang.
wait_while_running() {
    local pid=$1
    shift
    until "$@" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
}
# Waits for a whole line $2 in the log $1, while the process $3 runs.
wait_for_line() {
    grep -q -m 1 -x -- "$2" < <(tail -n +1 -F --pid="$3" "$1" 2>/dev/null)
}

# waybar with only its tray, on an opaque dark bar: Debian's default style's colours.
cat >"$wl_dir/waybar.json" <<EOF
{ "layer": "top", "position": "top", "height": 32, "modules-left": [], "modules-center": [],
  "modules-right": ["tray"], "tray": { "icon-size": 22, "spacing": 8 } }
EOF
cat >"$wl_dir/waybar.css" <<EOF
* { border: none; border-radius: 0; font-family: sans-serif; font-size: 13px; }
window#waybar { background: #2b303b; color: #ffffff; }
EOF
chmod 644 "$wl_dir"/waybar.*
bar_height=32

wayland_bus
wayland_pipewire || fail "pipewire did not start"
wayland_sway || fail "sway did not start"
wayland_portal || fail "the portal did not start"
wayland_spawn waybar waybar --config "$wl_dir/waybar.json" --style "$wl_dir/waybar.css"
waybar_pid=$wl_last_pid
# waybar's tray keeps the StatusNotifier watcher itself.
wayland_wait_for_name org.kde.StatusNotifierWatcher "$waybar_pid" || fail "waybar's tray did not start"
wayland_spawn wayvnc wayvnc --unix-socket "$wl_dir/runtime/vnc"
vnc_pid=$wl_last_pid
wait_while_running "$vnc_pid" test -S "$wl_dir/runtime/vnc" || fail "wayvnc did not start"
echo "stack up: sway, XWayland, waybar, wayvnc, portal, pipewire"

click() {
    echo "click at $1,$2"
    wayland_run python3 "$wl_dir/app/vnc_pointer.py" "$wl_dir/runtime/vnc" "$1" "$2" ||
        fail "the click at $1,$2 did not reach wayvnc"
}
# "x y width height" of the visible window titled $1 in sway's tree, and its shell and class,
# or nothing.
window() {
    wayland_run swaymsg -r -t get_tree | python3 -c '
import json, sys
def walk(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
for node in walk(json.load(sys.stdin)):
    if node.get("name") == sys.argv[1] and node.get("visible") and node.get("pid"):
        r = node["rect"]
        print(r["x"], r["y"], r["width"], r["height"], node.get("shell"),
              node.get("window_properties", {}).get("class", ""))
        break' "$1"
}
# The title of the topmost floating window at $1,$2 (sway's floating windows lie in their
# stacking order, the topmost last), or nothing.
topmost_at() {
    wayland_run swaymsg -r -t get_tree | python3 -c '
import json, sys
x, y = int(sys.argv[1]), int(sys.argv[2])
def walk(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
top = ""
for node in walk(json.load(sys.stdin)):
    for f in node.get("floating_nodes", []):
        r = f["rect"]
        if f.get("visible") and r["x"] <= x < r["x"] + r["width"] and r["y"] <= y < r["y"] + r["height"]:
            top = f.get("name") or ""
print(top)' "$1" "$2"
}
shown() { [[ -n $(window "$1") ]]; }
gone() { [[ -z $(window "$1") ]]; }

# A picture of the bar: the bounding box "x y width height" of what differs from its background
# (the tray holds only our icon), then the share of the icon's pixels that are light against it.
bar_icon() {
    wayland_run grim -t ppm -g "0,0 1280x$bar_height" "$wl_dir/logs/bar.ppm" || return 1
    python3 - "$wl_dir/logs/bar.ppm" >"$wl_dir/logs/bar-icon.txt" <<'EOT'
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
w, h = int(fields[1]), int(fields[2])
px = data[pos + 1:]
def at(x, y):
    return px[3 * (y * w + x):3 * (y * w + x) + 3]
def luma(p):
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]
background = at(0, 0)
points = [(x, y) for y in range(h) for x in range(w) if at(x, y) != background]
if not points:
    sys.exit("nothing on the bar yet")
xs, ys = [p[0] for p in points], [p[1] for p in points]
x0, y0, x1, y1 = min(xs), min(ys), max(xs), max(ys)
cell = [(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)]
light = sum(luma(at(x, y)) - luma(background) > 120 for x, y in cell)
print(x0, y0, x1 - x0 + 1, y1 - y0 + 1, round(light / len(cell), 3), "%02x%02x%02x" % tuple(background))
EOT
}

# --- the tray icon on waybar
wayland_spawn app env PATH="$wl_dir/app/bin:/usr/bin:/bin" "$wl_dir/app/MivoltApp-Velnor"
app_pid=$wl_last_pid
registered() {
    wayland_run dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems |
        grep -q StatusNotifierItem
}
wait_while_running "$app_pid" registered || fail "the application did not register a tray icon with waybar"
wait_while_running "$app_pid" bar_icon || fail "waybar did not draw the tray icon"
read -r ix iy iw ih light background <"$wl_dir/logs/bar-icon.txt"
shot 1-tray-icon
echo "tray icon at $ix,$iy ${iw}x$ih on #$background, light share $light"
check "the tray icon is one icon's size ($iw x $ih)" \
    test "$iw" -ge 8 -a "$iw" -le 40 -a "$ih" -ge 8 -a "$ih" -le "$bar_height"
# A white glyph with a dark outline: a good part of its cell is light on the dark bar. (The
# theme's symbolic icon, drawn by waybar in its own dark grey, has no light pixel at all.)
check "the tray icon reads on waybar's dark bar (light share $light)" \
    python3 -c 'import sys; sys.exit(float(sys.argv[1]) < 0.15)' "$light"

# --- a click on it shows the panels
click $((ix + iw / 2)) $((iy + ih / 2))
wait_while_running "$app_pid" shown MainPanel || fail "the main panel did not appear after the tray click"
wait_while_running "$app_pid" shown ControlsPanel || fail "the controls strip did not appear"
wait_while_running "$app_pid" shown CameraPreviewPanel || fail "the camera preview did not appear"
read -r mx my mw mh mshell mclass < <(window MainPanel)
echo "main panel at $mx,$my ${mw}x$mh ($mshell, $mclass)"
check "the main panel is an XWayland window of the application" \
    test "$mshell" = xwayland -a "$mclass" = MivoltApp-Velnor
check "the main panel lies on the output, below the bar" \
    test "$mx" -ge 0 -a "$my" -ge "$bar_height" -a $((mx + mw)) -le 1280 -a $((my + mh)) -le 720
for name in ControlsPanel CameraPreviewPanel; do
    read -r _ _ _ _ shell class < <(window "$name")
    check "the $name is an XWayland window of the application" \
        test "$shell" = xwayland -a "$class" = MivoltApp-Velnor
done

# "Start recording" is the red capsule of the main panel: its middle, as "x y" on the output,
# once the panel has been drawn.
find_start_button() {
    wayland_run grim -t ppm -g "$mx,$my ${mw}x$mh" "$wl_dir/logs/main.ppm" || return 1
    python3 - "$wl_dir/logs/main.ppm" "$mx" "$my" >"$wl_dir/logs/start-button.txt" <<'EOT'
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
rows = [y for y in range(height) if sum(red(x, y) for x in range(width)) > width // 2]
if not rows:
    sys.exit("no red button in the main panel")
xs = [x for x in range(width) if red(x, rows[len(rows) // 2])]
print(int(sys.argv[2]) + (min(xs) + max(xs)) // 2, int(sys.argv[3]) + (rows[0] + rows[-1]) // 2)
EOT
}
wait_while_running "$app_pid" find_start_button || fail "no start button in the main panel"
shot 2-panels
read -r bx by <"$wl_dir/logs/start-button.txt"
top=$(topmost_at "$bx" "$by")
check "the start button is not covered ($top is topmost there)" test "$top" = MainPanel

# --- a 2 s recording
click "$bx" "$by"
wait_for_line "$wl_dir/logs/app.log" "Start recording" "$app_pid" || fail "the recording did not start"
check "the recording's start asked the portal's chooser once" test "$(wayland_chooser_calls)" -eq 1
wait_while_running "$app_pid" gone MainPanel || fail "the main panel stayed on screen while recording"
shot 3-recording
sleep 2 # the length of the recording
# The strip's stop button is its first control: a 44-point circle at the top of the 226-point
# column, centred in the strip.
read -r cx cy cw ch _ < <(window ControlsPanel)
[[ -n ${ch:-} ]] || fail "the controls strip went away while recording"
sx=$((cx + cw / 2))
sy=$((cy + (ch - 226) / 2 + 22))
top=$(topmost_at "$sx" "$sy")
# sway stacks the panels in the middle in the order they were mapped: the strip over the preview.
check "the stop button is not covered ($top is topmost there)" test "$top" = ControlsPanel
click "$sx" "$sy"
wait_for_line "$wl_dir/logs/app.log" "Stopped recording" "$app_pid" || fail "the stop button did not stop"
wait_while_running "$app_pid" test -s "$wl_dir/logs/opened.txt" || fail "the finished bundle was not opened"
shot 4-stopped

opened=$(head -n 1 "$wl_dir/logs/opened.txt")
bundle=${opened#file://}
bundle=${bundle%/}
echo "opened: $opened"
check "the opened bundle is in the user's recordings folder" \
    test -d "$bundle" -a "${bundle%.mivolt}" != "$bundle"
probe() { ffprobe -v error -show_entries "$2" -of csv=p=0 "$1"; }
for file in display.mp4 webcam.mp4; do
    decoded=$(ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames \
        -of csv=p=0 "$bundle/$file" 2>&1) || fail "$file does not decode: $decoded"
    check "every frame of $file decodes (${decoded//$'\n'/ })" test "${decoded/rror/}" = "$decoded"
done
size=$(probe "$bundle/display.mp4" stream=width,height | tr , x)
check "display.mp4 has the output's size ($size)" test "$size" = 1280x720
duration=$(probe "$bundle/display.mp4" format=duration)
# From the click on Start to the one on Stop: at least the 2 s waited, and no longer than the
# click's way through a busy machine.
check "display.mp4 lasts the recording ($duration s)" \
    python3 -c 'import sys; sys.exit(not 2 <= float(sys.argv[1]) < 60)' "$duration"
check "the manifest is finished" grep -q '"state": "finished"' "$bundle/manifest.json"
echo "PASS: the application on sway through XWayland, its tray icon on waybar; screenshots in $shots"
