#!/usr/bin/env bash
# End to end, the launcher MivoltApp on its own X server with a real tray host: its log lines in
# order, no launcher window left on screen, the framework's tray icon working as before, the
# icon's context menu running "Check for updates...", a second start with --chooser opening the
# chooser, and "Open Velnor Style" starting MivoltApp-Velnor with the launcher's environment and
# none of its descriptors beyond standard input, output and error.
#   launcher.sh <MivoltApp> <screenshot folder>
set -euo pipefail
app=$1
shots=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/mivolt-launcher-e2e.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots" "$work/bin" "$work/run" "$work/config" "$work/tmp"
chmod 700 "$work/run"
rm -f "$shots"/launcher-*.png

fail() {
    echo "FAIL: $*" >&2
    import -window root "$shots/launcher-failure.png" 2>/dev/null || true
    echo "--- launcher stdout" >&2; cat "$work/app.out" >&2 || true
    echo "--- launcher stderr" >&2; cat "$work/app.err" >&2 || true
    exit 1
}
wait_seconds=30
source "$(dirname "${BASH_SOURCE[0]}")/x11-helpers.sh"
# The visible windows matching "$1" (xdotool search options) at least $2 pixels wide: the tray
# icons are smaller.
windows_wider_than() {
    local id
    for id in $(search $1 || true); do
        read -r _ _ w _ < <(window_geometry "$id")
        ((w >= $2)) && echo "$id"
    done
    return 0
}
launcher_windows() { [[ -n $(windows_wider_than "--classname ^MivoltApp$" 100) ]]; }
tray_icon() { search --classname "^$1\$" | head -n 1; }
shot() { import -window root "$shots/launcher-$1.png"; }

# An X server of our own; its number comes from Xvfb itself.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset +extension Composite \
    3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for test -s "$work/display" || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n 1 "$work/display")"
xcompmgr -n >"$work/xcompmgr.log" 2>&1 &
pids+=($!)
trayer --edge top --align center --widthtype request --height 24 --transparent false \
    >"$work/trayer.log" 2>&1 &
pids+=($!)

export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
export QT_QPA_PLATFORM=xcb MIVOLT_TEST_DEVICES=1 MIVOLT_TEST_AUTHORIZATION=granted
unset XCODE_RUNNING_FOR_PREVIEWS
# A stand-in for the desktop's opener, and a variable no child of the launcher may see.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened.txt"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" MIVOLT_E2E_MARKER=launcher-only

"$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
pids+=($app_pid)

wait_for_line "$work/app.err" "Forwarding applicationDidFinishLaunching to MivoltApp_Velnor" \
    "$app_pid" || fail "the launch was not forwarded"
mapfile -t log < <(grep ' : \[MivoltApp\] ' "$work/app.err")
[[ ${#log[@]} -ge 5 ]] || fail "fewer than five launch lines"
[[ ${log[0]} =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}\ info\ AppDelegate\ :\ \[MivoltApp\]\ MivoltApp\ .+\ did\ finish\ launching\ on\ a\ .+\ with\ .+$ ]] \
    || fail "the first line is not the launch line: ${log[0]}"
[[ ${log[4]} == *"Forwarding applicationDidFinishLaunching to MivoltApp_Velnor" ]] \
    || fail "the fifth line is not the forwarding line: ${log[4]}"
echo "launch line: ${log[0]}"

wait_for tray_icon MivoltApp || fail "the tray icon did not appear"
launcher_windows && fail "a launcher window is visible after the start"
shot 1-tray-icon

# A left click still goes to the framework: the main panel opens, a second click closes it.
read -r ix iy iw ih < <(window_geometry "$(tray_icon MivoltApp)")
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
wait_for search --name '^MainPanel$' || fail "a left click did not show the main panel"
shot 2-panels
xdotool click 1
wait_for bash -c "! xdotool search --onlyvisible --name '^MainPanel\$'" \
    || fail "a second left click did not hide the main panel"

# A right click opens the application menu: About, "Check for updates...", Quit. The second item
# runs a user check, which in a build without a feed says so in its own dialog.
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
wait_for launcher_windows || fail "no context menu on a right click"
sleep 0.3 # the menu maps before it takes the keyboard
shot 3-context-menu
xdotool key Down Down Return
wait_for search --name '^Software Update$' || fail "\"Check for updates...\" showed no dialog"
shot 4-update-dialog
xdotool key Return

# The chooser opens only on request; a second start hands the request over and leaves.
second=$(timeout 30 "$app" --chooser 2>&1) || fail "a second start did not exit cleanly: $second"
[[ $second == *"already running"* ]] || fail "a second start did not find the first: $second"
chooser() { windows_wider_than "--name ^MivoltApp$" 250 | head -n 1; }
wait_for test -n "$(chooser)" || fail "--chooser opened no chooser"
id=$(chooser)
read -r _ _ cw ch < <(window_geometry "$id")
echo "chooser ${cw}x$ch"
shot 5-chooser

# "Open Velnor Style" has the keyboard focus in the chooser.
xdotool windowfocus --sync "$id" key space
wait_for pgrep -P "$app_pid" -f MivoltApp-Velnor || fail "Open Velnor Style started nothing"
child=$(pgrep -P "$app_pid" -f MivoltApp-Velnor | head -n 1)
wait_for tray_icon MivoltApp-Velnor || fail "the Velnor style's tray icon did not appear"
shot 6-velnor-started
# The child has the launcher's environment, all of it.
tr '\0' '\n' <"/proc/$app_pid/environ" | sort >"$work/launcher.env"
tr '\0' '\n' <"/proc/$child/environ" | sort >"$work/child.env"
missing=$(comm -23 "$work/launcher.env" "$work/child.env")
[[ -z $missing ]] || fail "the child lacks the launcher's $(cut -d= -f1 <<<"$missing" | tr '\n' ' ')"
# Of the launcher's open files only standard input, output and error reach the child: none of
# its other descriptors (GStreamer's socket pairs, a memfd of the audio server, pipes) is open in
# the child as well.
# Sockets and pipes by their inode, memfds by theirs (their names repeat in every process).
shared_kinds() {
    local fd n target
    for fd in /proc/"$1"/fd/*; do
        n=${fd##*/}
        ((n > 2)) || continue
        target=$(readlink "$fd") || continue
        case $target in
        socket:* | pipe:*) echo "$target" ;;
        *memfd:*) echo "memfd:$(stat -L -c %i "$fd")" ;;
        esac
    done | sort -u
}
shared=$(comm -12 <(shared_kinds "$app_pid") <(shared_kinds "$child"))
[[ -z $shared ]] || fail "the child holds the launcher's descriptors: $shared"
echo "child environment: $(wc -l <"$work/child.env") variables, as the launcher's"
kill "$child"
wait_for grep -qx Done "$work/app.out" || fail "no \"Done\" once the child exited"

kill -0 "$app_pid" || fail "the launcher went away"
echo "PASS: launcher, tray menu, chooser and Velnor child; screenshots in $shots"
