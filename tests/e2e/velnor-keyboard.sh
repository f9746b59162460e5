#!/usr/bin/env bash
# End to end, MivoltApp-Velnor by keyboard and through the accessibility bus, on openbox with
# tint2 (its tray) and dunst (the notification server), on a session bus of its own:
#   - a second start while the tray shows the icon opens the main panel with the focus on its
#     first control; every control has a role and a name on the accessibility bus (AT-SPI);
#   - Tab moves between the controls, Escape closes the panels, Return starts a recording and
#     the focus goes on in the controls strip, Space stops it;
#   - the finished recording is announced by a notification naming the bundle, and where no
#     application opens it (xdg-open: "no method available") an alert gives its path;
#   - for the pointer the panels take no focus, and a click without a drag moves nothing.
#   velnor-keyboard.sh <MivoltApp-Velnor> <screenshot folder>
set -euo pipefail
app=$1
shots=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in dunst tint2 openbox xmessage dbus-daemon dbus-monitor /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is missing"; exit 0; }

unset DISPLAY
source "$root/scripts/desktop-session"
work="$session_dir/keyboard"
mkdir -p "$work/bin" "$work/tmp" "$shots"
rm -f "$shots"/keyboard-*.png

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

# A session bus of the test's own: the accessibility bus and the notification server are
# registered there, and nothing reaches the user's.
dbus-daemon --session --nofork --nosyslog --print-address=3 3>"$work/bus" >"$work/dbus.log" 2>&1 &
session_pids+=($!)
session_wait_for test -s "$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
session_pids+=($!)
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$work/notify.log" 2>&1 &
session_pids+=($!)
cat >"$work/dunstrc" <<'EOT'
[global]
    monitor = 0
    follow = none
    origin = top-right
    offset = 12x12
    width = 360
    font = Sans 10
    frame_width = 1
    frame_color = "#8e8e93"
    padding = 10
    horizontal_padding = 12
    markup = full
    format = "<b>%s</b>\n%b"
[urgency_normal]
    background = "#f5f5f5"
    foreground = "#1c1c1c"
    timeout = 0
EOT
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
session_pids+=($!)

fail() {
    echo "FAIL: $*" >&2
    echo "X focus $(xdotool getwindowfocus 2>&1) $(xprop -id "$(xdotool getwindowfocus)" WM_CLASS WM_NAME 2>&1 | tr '\n' ' '), main panel $(visible MainPanel 2>&1 | head -n 1), active $(xprop -root _NET_ACTIVE_WINDOW)" >&2
    import -window root "$shots/keyboard-failure.png" || true
    for log in app.out app.err notify.log dunst.log atspi.log; do
        echo "--- $log" >&2; cat "$work/$log" >&2 || true
    done
    exit 1
}

wait_seconds=20
source "$here/x11-helpers.sh"
atspi() { /usr/bin/python3 "$here/atspi_panels.py" "$@"; }
focused_is() { [[ $(atspi focused 2>/dev/null) == $1 ]]; }
active_is() { [[ $(xprop -root _NET_ACTIVE_WINDOW) == *"$(printf '0x%x' "$(visible "$1" | head -n 1)")"* ]]; }
tray_icon() {
    local id w h
    for id in $(search --classname '^MivoltApp-Velnor$'); do
        read -r _ _ w h < <(window_geometry "$id")
        ((w <= 64 && h <= 64)) && { echo "$id"; return 0; }
    done
    return 1
}

cat >"$work/tint2rc" <<'EOT'
panel_items = S
panel_position = bottom right horizontal
panel_size = 200 32
panel_layer = top
strut_policy = follow_size
systray_icon_size = 24
EOT
tint2 -c "$work/tint2rc" >"$work/tint2.log" 2>&1 &
session_pids+=($!)

# No application opens anything here, as on a desktop without a file manager.
cat >"$work/bin/xdg-open" <<EOT
#!/bin/sh
printf '%s\n' "\$@" >>"$work/opened.txt"
echo "xdg-open: no method available for opening '\$1'" >&2
exit 3
EOT
chmod +x "$work/bin/xdg-open"

run_app=(env PATH="$work/bin:$PATH" TMPDIR="$work/tmp" MIVOLT_TEST_DEVICES=1
    MIVOLT_TEST_AUTHORIZATION=granted QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$app")
"${run_app[@]}" >"$work/app.out" 2>"$work/app.err" &
session_pids+=($!)
wait_for tray_icon || fail "the tray icon did not appear in tint2"

# --- A second start with a tray: the main panel, the focus on its first control.
timeout 30 "${run_app[@]}" >/dev/null 2>&1 || fail "a second start did not exit cleanly"
wait_for visible MainPanel || fail "a second start with a tray did not show the main panel"
wait_for active_is MainPanel || fail "the main panel did not take the focus: $(xprop -root _NET_ACTIVE_WINDOW)"
wait_for focused_is "Camera: Test Camera" || fail "the focus is not on the first control: $(atspi focused)"

# Every control of the main panel has a role and a name.
atspi controls MainPanel >"$work/main-controls.txt" || fail "the main panel is not on the accessibility bus"
cat "$work/main-controls.txt"
# (The microphone is the audio server's default one.)
for name in "Camera: Test Camera" "Microphone: [[:alnum:]].*" "Start recording" "Quit App"; do
    grep -q $'\t'"$name"$'\t' "$work/main-controls.txt" || fail "no control named \"$name\""
done
awk -F'\t' '$2 == "" {exit 1}' "$work/main-controls.txt" || fail "a control without a name"

# --- Tab moves between the controls (the focus ring follows); Escape closes the panels.
xdotool key Tab
wait_for focused_is "Microphone: *" || fail "Tab did not move on: $(atspi focused)"
xdotool key Tab
wait_for focused_is "Start recording" || fail "Tab did not reach the start: $(atspi focused)"
sleep 0.3 # the focus ring is drawn on the next frame
read -r mx my mw mh < <(geometry MainPanel)
import -window root -crop $((mw + 40))x$((mh + 40))+$((mx - 20))+$((my - 20)) +repage \
    "$shots/keyboard-focus.png"
xdotool key Escape
wait_for not_visible MainPanel || fail "Escape did not close the panels"

# --- Return starts a recording; the controls strip goes on with the focus; Space stops it.
timeout 30 "${run_app[@]}" >/dev/null 2>&1 || fail "a third start did not exit cleanly"
wait_for active_is MainPanel || fail "the reopened panel is not active: $(xprop -root _NET_ACTIVE_WINDOW)"
wait_for focused_is "Camera: Test Camera" || fail "the reopened panel has no focus: $(atspi focused)"
xdotool key Tab
wait_for focused_is "Microphone: *" || fail "Tab did not move on: $(atspi focused)"
xdotool key Tab
wait_for focused_is "Start recording" || fail "Tab did not reach the start: $(atspi focused)"
xdotool key Return
wait_for grep -qx "Start recording" "$work/app.out" || fail "Return did not start the recording"
wait_for not_visible MainPanel || fail "the main panel stayed while recording"
# The first control that can be used (the stop button comes once the start has settled).
wait_for focused_is "Pause recording" ||
    fail "the focus did not go on to the controls strip: $(atspi focused)"
atspi controls ControlsPanel >"$work/controls.txt"
cat "$work/controls.txt"
for name in "Pause recording" "Restart recording" "Delete recording"; do
    grep -q $'\t'"$name"$'\t' "$work/controls.txt" || fail "no control named \"$name\""
done
wait_for sh -c "/usr/bin/python3 '$here/atspi_panels.py' controls ControlsPanel | grep -q 'Stop recording'" ||
    fail "no stop button while recording"
wait_for active_is ControlsPanel || fail "the controls strip is not active: $(xprop -root _NET_ACTIVE_WINDOW)"
sleep 2 # a recording of a moment
xdotool key shift+Tab
wait_for focused_is "Stop recording and save the current recording" ||
    fail "Shift+Tab did not go back to the stop button: $(atspi focused)"
xdotool key space
wait_for test -s "$work/opened.txt" || fail "Space did not stop the recording, or nothing was opened"
bundle=$(head -n 1 "$work/opened.txt")
[[ -d $bundle && $bundle == "$work/tmp/"*.mivolt ]] || fail "not the bundle that was opened: $bundle"

# --- Announced: a notification names it; nothing opened it, so an alert gives its path.
name=$(basename "$bundle")
wait_for grep -qF "$name is saved in $(dirname "$bundle")." "$work/notify.log" ||
    fail "no notification named the bundle"
grep -q '"Recording finished"' "$work/notify.log" || fail "the notification has no summary"
wait_for visible MivoltApp-Velnor || fail "no alert although nothing opened the recording"
wait_for sh -c "/usr/bin/python3 '$here/atspi_panels.py' text MivoltApp-Velnor | grep -qxF 'No application opened it. The recording is saved in $bundle'" ||
    fail "the alert does not give the path: $(atspi text MivoltApp-Velnor)"
sleep 0.5 # dunst and the alert are drawn
import -window root "$shots/keyboard-notification.png"
wait_for active_is MivoltApp-Velnor || fail "the alert is not active: $(xprop -root _NET_ACTIVE_WINDOW)"
xdotool key Return
wait_for not_visible MivoltApp-Velnor || fail "Return did not dismiss the alert"
# --- For the pointer the panels stay non-activating: with another window active, a click on a
# panel's background (xdotool's click has no press duration, as a tap) leaves the focus there,
# and the panel does not follow the pointer afterwards.
wait_for visible MainPanel || fail "the main panel is not shown after the recording"
xmessage -geometry +300+60 "another window" &
session_pids+=($!)
wait_for active_is xmessage || fail "the other window did not become active"
read -r mx my mw mh < <(geometry MainPanel)
xdotool mousemove $((mx + mw / 2)) $((my + 6)) click 1
sleep 0.5 # what a window manager would do with the click, it has done by now
xdotool mousemove $((mx + mw / 2 - 200)) $((my - 100))
sleep 0.5
active_is xmessage || fail "a click on the panel took the focus: $(xprop -root _NET_ACTIVE_WINDOW)"
read -r nx ny _ _ < <(geometry MainPanel)
((nx == mx && ny == my)) || fail "a click without a drag moved the panel from $mx,$my to $nx,$ny"
echo "PASS: keyboard, accessibility bus and announcement on openbox + tint2 + dunst"
