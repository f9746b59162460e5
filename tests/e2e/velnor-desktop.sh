#!/usr/bin/env bash
# End to end, MivoltApp-Velnor on a real window manager (openbox) with a real panel (tint2, at
# the bottom, black, with a task bar and a system tray):
#   - without a tray host a small window says so, and a second start shows the main panel at the
#     top right; the window goes once the tray comes;
#   - the tray icon reads on the black panel, the panels are in no task bar or pager;
#   - the tray icon is clicked through the states of the click table, also while the main panel
#     is dragged over it; transparent corners take no clicks;
#   - the test camera vanishes while recording: the alert comes above the panels, focused, and
#     is dismissed by a click; the camera is then shown unavailable and start is disabled;
#   - a start that fails alerts the same way and leaves no bundle behind.
#   velnor-desktop.sh <MivoltApp-Velnor> <screenshot folder>
set -euo pipefail
app=$1
shots=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

unset DISPLAY
source "$root/scripts/desktop-session"
work="$session_dir/e2e"
mkdir -p "$work/bin" "$work/tmp" "$shots"
rm -f "$shots"/desktop-*.png

# An X server of our own; it picks a free display number itself.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset +extension RANDR +extension Composite \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
session_pids+=($!)
session_wait_for test -s "$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
session_wait_for xdpyinfo
openbox --sm-disable >"$work/openbox.log" 2>&1 &
session_pids+=($!)
session_wait_for xprop -root _NET_SUPPORTING_WM_CHECK
session_compositor
session_audio
# Its own single-instance socket and settings: another test run on the machine may run it too.
session_private_dirs

fail() {
    echo "FAIL: $*" >&2
    import -window root "$shots/desktop-failure.png" || true
    echo "--- application stdout" >&2; cat "$work/app.out" >&2 || true
    echo "--- application stderr" >&2; cat "$work/app.err" >&2 || true
    echo "--- openbox" >&2; cat "$work/openbox.log" >&2 || true
    echo "--- tint2" >&2; cat "$work/tint2.log" >&2 || true
    exit 1
}

wait_seconds=15
source "$(dirname "${BASH_SOURCE[0]}")/x11-helpers.sh"

shot() {
    echo "$SECONDS s: $1"
    import -window root "$shots/desktop-$1.png"
}

# The application's windows that are not panels: the tray icon (small) and others (large).
own_windows() {
    local id w h
    for id in $(search --classname '^MivoltApp-Velnor$'); do
        read -r _ _ w h < <(window_geometry "$id")
        case $(xprop -id "$id" WM_NAME) in
        *'"MainPanel"'* | *'"ControlsPanel"'* | *'"CameraPreviewPanel"'*) continue ;;
        esac
        if [[ $1 == small ]] && ((w <= 64 && h <= 64)); then echo "$id"; fi
        if [[ $1 == large ]] && ((w > 64 || h > 64)); then echo "$id"; fi
    done
}
tray_icon() { [[ -n $(own_windows small) ]] && own_windows small | head -n 1; }
# The notice without a tray, and later the alert.
other_window() { [[ -n $(own_windows large) ]] && own_windows large | head -n 1; }
no_other_window() { [[ -z $(own_windows large) ]]; }
click_icon() {
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
}
# Drags the main panel by its top edge (the background, not a control) by dx, dy.
drag_main() {
    local x y w h i
    read -r x y w h < <(geometry MainPanel)
    xdotool mousemove $((x + 40)) $((y + 6)) mousedown 1
    # The panel follows the pointer itself once the pointer has moved the drag distance with the
    # button held (a click without a drag moves nothing). The pointer goes to the target and steps
    # a pixel to and fro there until the panel has followed (a busy machine draws late); only then
    # is the button let go.
    for i in $(seq 100); do
        xdotool mousemove $((x + 40 + $1 + i % 2)) $((y + 6 + $2))
        moved_to $((x + $1)) $((y + $2)) && break
        sleep 0.1
    done
    xdotool mousemove $((x + 40 + $1)) $((y + 6 + $2)) mouseup 1
    wait_for moved_to $((x + $1)) $((y + $2)) ||
        fail "the main panel did not stay where the drag left it, $x,$y moved by $1,$2: $(geometry MainPanel)"
}
moved_to() {
    local x y
    read -r x y _ _ < <(geometry MainPanel)
    ((x > $1 - 4 && x < $1 + 4 && y > $2 - 4 && y < $2 + 4))
}
atoms() { xprop -id "$1" "$2" | sed 's/.*= //'; }

# Pixel statistics of a window's picture, in Python: rows of red (the start button), yellow (the
# warning triangle), and how far the tray icon's pixels stand out from the panel around them.
analyse() {
    python3 - "$@" <<'EOT'
import sys
def load(path):
    data = open(path, "rb").read()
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
    return w, h, lambda x, y: px[3 * (y * w + x):3 * (y * w + x) + 3]
kind, path = sys.argv[1], sys.argv[2]
w, h, at = load(path)
if kind == "start-button":
    red = lambda p: p[0] > 180 and p[0] - p[1] > 80 and p[0] - p[2] > 80
    rows = [y for y in range(h) if sum(red(at(x, y)) for x in range(w)) > w // 2]
    if not rows:
        sys.exit("no red start button")
    xs = [x for x in range(w) if red(at(x, rows[len(rows) // 2]))]
    print((min(xs) + max(xs)) // 2, (rows[0] + rows[-1]) // 2)
elif kind == "yellow":
    n = sum(1 for y in range(h) for x in range(w)
            if at(x, y)[0] > 200 and at(x, y)[1] > 160 and at(x, y)[2] < 80)
    print(n)
    sys.exit(0 if n > 20 else 1)
elif kind == "icon":
    # The picture holds the icon with a margin of 4 pixels: the margin is the panel.
    m = 4
    ring = [at(x, y) for y in range(h) for x in range(w)
            if x < m or y < m or x >= w - m or y >= h - m]
    bg = [sorted(p[i] for p in ring)[len(ring) // 2] for i in range(3)]
    inner = [at(x, y) for y in range(m, h - m) for x in range(m, w - m)]
    far = sum(1 for p in inner if sum(abs(p[i] - bg[i]) for i in range(3)) > 300)
    print(f"background {bg}, {far} of {len(inner)} icon pixels stand out")
    sys.exit(0 if far * 8 > len(inner) else 1)
EOT
}
window_ppm() { import -window "$1" "$work/$2.png" && convert "$work/$2.png" -alpha off -depth 8 "$work/$2.ppm"; }
find_start_button() { window_ppm "$(visible MainPanel | head -n 1)" main && analyse start-button "$work/main.ppm" >"$work/start-button.txt"; }

# A stand-in for the desktop's opener: notes what it was given.
cat >"$work/bin/xdg-open" <<EOT
#!/bin/sh
printf '%s\n' "\$@" >>"$work/opened.txt"
EOT
chmod +x "$work/bin/xdg-open"

run_app=(env PATH="$work/bin:$PATH" TMPDIR="$work/tmp" MIVOLT_TEST_DEVICES=1
    MIVOLT_TEST_AUTHORIZATION=granted MIVOLT_TEST_FAILURE=vanish:8 "$app")
"${run_app[@]}" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
session_pids+=($app_pid)

# --- No tray host yet: a small window says so; a second start shows the main panel top right.
wait_for other_window || fail "no window told that there is no tray"
second=$(timeout 30 "${run_app[@]}" 2>&1) || fail "a second start did not exit cleanly: $second"
wait_for visible MainPanel || fail "a second start without a tray did not show the main panel"
read -r mx my mw mh < <(geometry MainPanel)
echo "without a tray: main panel at $mx,$my ${mw}x$mh"
((mx + mw == 1280 - 8 && my == 8)) || fail "the main panel is not at the top right: $mx,$my ${mw}x$mh"
shot 1-no-tray

# --- The tray comes: the icon appears, the notice goes.
cat >"$work/tint2rc" <<'EOT'
# Background 1: opaque black.
rounded = 0
border_width = 0
background_color = #000000 100
border_color = #000000 0

panel_items = TS
panel_monitor = all
panel_position = bottom center horizontal
panel_size = 100% 32
panel_margin = 0 0
panel_padding = 4 2 4
panel_background_id = 1
panel_layer = top
strut_policy = follow_size
panel_window_name = tint2
taskbar_mode = single_desktop
taskbar_background_id = 0
task_icon = 0
task_text = 1
task_maximum_size = 200 28
task_font_color = #ffffff 100
task_background_id = 0
systray_padding = 4 2 4
systray_background_id = 0
systray_icon_size = 24
EOT
tint2 -c "$work/tint2rc" >"$work/tint2.log" 2>&1 &
session_pids+=($!)
wait_for tray_icon || fail "the tray icon did not appear in tint2"
wait_for no_other_window || fail "the notice stayed after the tray came"
read -r ix iy iw ih < <(window_geometry "$(tray_icon)")
echo "$SECONDS s: tray icon at $ix,$iy ${iw}x$ih"
((iy + ih > 720 - 32)) || fail "the tray icon is not in the bottom panel"

# The icon reads on tint2's black panel: most of its pixels stand out from the panel.
icon_stands_out() {
    import -window root -crop $((iw + 8))x$((ih + 8))+$((ix - 4))+$((iy - 4)) +repage \
        "$work/icon.png" && convert "$work/icon.png" -alpha off -depth 8 "$work/icon.ppm" &&
        analyse icon "$work/icon.ppm"
}
for i in $(seq 20); do icon_stands_out >/dev/null && break; sleep 0.3; done
icon_stands_out >/dev/null || fail "the tray icon does not stand out: $(icon_stands_out)"
icon_stands_out
# The right end of the panel, three times as large.
import -window root -crop 240x32+1040+688 +repage "$work/panel-end.png"
convert "$work/panel-end.png" -scale 300% "$shots/desktop-2-tray-icon.png"

# --- Panels: managed, but in no task bar or pager; below the tray.
click_icon # allVisible -> hidden (shown by the reopen)
wait_for not_visible MainPanel || fail "a click on the icon did not hide the panels"
click_icon # hidden -> allVisible
wait_for visible MainPanel || fail "the main panel did not appear after the tray click"
wait_for visible ControlsPanel || fail "the controls strip did not appear"
wait_for visible CameraPreviewPanel || fail "the camera preview did not appear"
clients=$(xprop -root _NET_CLIENT_LIST)
for name in MainPanel ControlsPanel CameraPreviewPanel; do
    id=$(visible "$name" | head -n 1)
    hex=$(printf '0x%x' "$id")
    [[ $clients == *"$hex"* ]] || fail "$name is not managed by the window manager"
    states=$(atoms "$id" _NET_WM_STATE)
    [[ $states == *_NET_WM_STATE_SKIP_TASKBAR* && $states == *_NET_WM_STATE_SKIP_PAGER* ]] \
        || fail "$name would be listed in a task bar or pager: $states"
    [[ $(atoms "$id" _NET_WM_WINDOW_TYPE) == _NET_WM_WINDOW_TYPE_UTILITY* ]] \
        || fail "$name is not a utility window"
    [[ $(atoms "$id" _NET_WM_DESKTOP) == 4294967295 ]] || fail "$name is not on every desktop"
done
wait_for find_start_button || fail "no start button in the main panel"
shot 3-panels

# Transparent corners take no clicks: the pointer there is over what lies below the panel.
read -r mx my mw mh < <(geometry MainPanel)
pointer_window() { xdotool mousemove "$1" "$2" getmouselocation --shell | sed -n 's/^WINDOW=//p'; }
inside=$(pointer_window $((mx + mw / 2)) $((my + mh / 2)))
corner=$(pointer_window $((mx + 3)) $((my + 3)))
[[ $inside != "$corner" ]] || fail "the main panel's transparent corner takes the pointer"

# Dragged over the tray icon, the main panel does not cover it: the click reaches the icon.
drag_main $((ix - mx - 20)) $((iy - my - 40))
read -r mx my mw mh < <(geometry MainPanel)
((mx < ix && mx + mw > ix + iw && my < iy && my + mh > iy + ih)) \
    || fail "the drag did not bring the main panel over the icon"
shot 4-panel-over-tray
click_icon # allVisible -> hidden
wait_for not_visible MainPanel || fail "the main panel over the tray icon took the icon's click"
click_icon # hidden -> allVisible, placed again
wait_for visible MainPanel || fail "the panels did not come back"

# --- Recording: the click table while a recording runs.
wait_for find_start_button || fail "no start button in the main panel"
read -r mx my mw mh < <(geometry MainPanel)
read -r bx by <"$work/start-button.txt"
xdotool mousemove $((mx + bx)) $((my + by)) click 1
wait_for grep -qx "Start recording" "$work/app.out" || fail "the recording did not start"
wait_for not_visible MainPanel || fail "recordingMainHidden: the main panel stayed"
click_icon
wait_for visible MainPanel || fail "recordingMainVisible: the main panel did not come"
click_icon
wait_for not_visible MainPanel || fail "recordingMainHidden: the main panel did not go"
visible CameraPreviewPanel >/dev/null || fail "the camera preview went away while recording"
click_icon
wait_for visible MainPanel || fail "recordingMainVisible: the main panel did not come back"
# Drawn (its red stop button), so that the application is ready for the drag.
wait_for find_start_button || fail "no stop button in the main panel"
# Over the middle of the screen, where the alert will open.
read -r mx my mw mh < <(geometry MainPanel)
drag_main $((640 - mw / 2 - mx)) $((360 - mh / 2 - my))

# --- The camera vanishes 8 s into the recording (after the clicks and the drag above, also on a
# busy machine, where an abort during the drag would take the panel from under the pointer): an
# alert above the panels, focused.
wait_for grep -qx "Stopped recording" "$work/app.out" || fail "the vanished camera did not end the recording"
wait_for other_window || fail "no alert after the camera vanished"
alert=$(other_window)
sleep 0.5 # the window manager maps and focuses it
[[ $(xprop -root _NET_ACTIVE_WINDOW) == *"$(printf '0x%x' "$alert")"* ]] || fail "the alert has no focus"
stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
alert_at=-1 panel_top=-1 n=0
for w in $stacking; do
    ((w == alert)) && alert_at=$n
    for name in MainPanel ControlsPanel CameraPreviewPanel; do
        id=$(visible "$name" | head -n 1) || continue
        ((w == id)) && panel_top=$n
    done
    n=$((n + 1))
done
((alert_at > panel_top)) || fail "the alert is stacked below a panel: $stacking"
shot 5-alert
read -r ax ay aw ah < <(window_geometry "$alert")
# Its one button, OK, sits at the bottom right.
xdotool mousemove $((ax + aw - 52)) $((ay + ah - 24)) click 1
wait_for test -s "$work/opened.txt" || fail "a click on OK did not dismiss the alert"
wait_for sh -c "! xwininfo -id $alert | grep -q IsViewable" || fail "the alert stayed"

# --- Afterwards the camera is shown unavailable and start is disabled.
wait_for visible MainPanel || fail "the main panel is not shown after the abort"
window_ppm "$(visible MainPanel | head -n 1)" after
analyse yellow "$work/after.ppm" >/dev/null || fail "no warning triangle on the vanished camera"
if analyse start-button "$work/after.ppm" >/dev/null 2>&1; then
    fail "start recording still looks enabled with the camera gone"
fi
shot 6-camera-gone

# --- A start that fails: "Cannot start recording" above the panels, and nothing left behind.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
bundles_before=$(find "$work/tmp" -maxdepth 2 -name '*.mivolt' | wc -l)
run_app=(env PATH="$work/bin:$PATH" TMPDIR="$work/tmp" MIVOLT_TEST_DEVICES=1
    MIVOLT_TEST_AUTHORIZATION=granted MIVOLT_TEST_FAILURE=start "$app")
"${run_app[@]}" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
session_pids+=($app_pid)
wait_for tray_icon || fail "the tray icon did not come back"
read -r ix iy iw ih < <(window_geometry "$(tray_icon)")
click_icon
wait_for visible MainPanel || fail "the main panel did not appear"
wait_for find_start_button || fail "no start button in the main panel"
read -r mx my mw mh < <(geometry MainPanel)
read -r bx by <"$work/start-button.txt"
xdotool mousemove $((mx + bx)) $((my + by)) click 1
wait_for other_window || fail "no alert after the failed start"
alert=$(other_window)
sleep 0.5
[[ $(xprop -root _NET_ACTIVE_WINDOW) == *"$(printf '0x%x' "$alert")"* ]] || fail "the alert has no focus"
shot 7-start-failed
read -r ax ay aw ah < <(window_geometry "$alert")
xdotool mousemove $((ax + aw - 52)) $((ay + ah - 24)) click 1
wait_for sh -c "! xwininfo -id $alert | grep -q IsViewable" || fail "a click on OK did not dismiss the alert"
bundles_after=$(find "$work/tmp" -maxdepth 2 -name '*.mivolt' | wc -l)
((bundles_after == bundles_before)) || fail "the failed start left a bundle behind: $(ls "$work/tmp")"

# --- A double click on Start makes one recording, which Stop finishes and opens.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
: >"$work/opened.txt"
bundles_before=$(find "$work/tmp" -maxdepth 2 -name '*.mivolt' | wc -l)
run_app=(env PATH="$work/bin:$PATH" TMPDIR="$work/tmp" MIVOLT_TEST_DEVICES=1
    MIVOLT_TEST_AUTHORIZATION=granted "$app")
"${run_app[@]}" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
session_pids+=($app_pid)
wait_for tray_icon || fail "the tray icon did not come back"
read -r ix iy iw ih < <(window_geometry "$(tray_icon)")
click_icon
wait_for visible MainPanel || fail "the main panel did not appear"
wait_for find_start_button || fail "no start button in the main panel"
read -r mx my mw mh < <(geometry MainPanel)
read -r bx by <"$work/start-button.txt"
xdotool mousemove $((mx + bx)) $((my + by)) click --repeat 2 --delay 80 1
wait_for grep -qx "Start recording" "$work/app.out" || fail "the double click did not start a recording"
wait_for not_visible MainPanel || fail "recordingMainHidden: the main panel stayed after the double click"
sleep 1 # a moment recorded
click_icon
wait_for visible MainPanel || fail "the main panel did not come for Stop"
wait_for find_start_button || fail "no stop button in the main panel"
read -r mx my mw mh < <(geometry MainPanel)
read -r bx by <"$work/start-button.txt"
xdotool mousemove $((mx + bx)) $((my + by)) click 1
wait_for test -s "$work/opened.txt" || fail "Stop after the double click opened nothing"
bundles_after=$(find "$work/tmp" -maxdepth 2 -name '*.mivolt' | wc -l)
((bundles_after == bundles_before + 1)) ||
    fail "the double click made $((bundles_after - bundles_before)) bundles: $(find "$work/tmp" -name '*.mivolt')"
opened=$(head -n 1 "$work/opened.txt")
[[ -s $opened/display.mp4 && -s $opened/webcam.mp4 ]] || fail "the opened bundle holds no recording: $opened"
(($(grep -cx "Start recording" "$work/app.out") == 1)) || fail "more than one start: $(cat "$work/app.out")"
grep -q "Cannot start recording" "$work/app.err" "$work/app.out" && fail "the double click reported a failed start"
echo "PASS: openbox + tint2; screenshots in $shots"
