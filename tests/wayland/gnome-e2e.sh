#!/usr/bin/env bash
# End to end on GNOME: mivolt-record through the real ScreenCast portal of a headless
# gnome-shell (one 1920x1080 virtual monitor with moving content, software rendering), with
# pipewire, wireplumber, xdg-desktop-portal and xdg-desktop-portal-gnome on private buses, run by
# an unprivileged user of the test's own. The portal's "Screen Share" chooser is answered through
# AT-SPI, as a user would (gnome-chooser.py). gnome-shell runs without XWayland (--no-x11), so
# mivolt-record has no X display here.
#   gnome-e2e.sh <mivolt-record> <work folder>
# Shows, in this order:
#   - the request: the chooser shows, the monitor is picked with "Remember this selection", a
#     restore token is stored, Screen Recording reads authorized
#   - a 5 s recording without the chooser: display.mp4 is the monitor's 1920x1080 with moving
#     content, both files last 5 s, the manifest names the monitor and is finished
#   - a second recording, again without the chooser (the token of the first)
#   - a static screen: about two frames a second, as on X11
#   - a refusal: the grant revoked, the chooser cancelled: the recording fails, Screen Recording
#     reads denied
#   - gnome-shell killed mid-recording: the recording ends interrupted, files and manifest
#     finished
# Exits 77 (skipped) when the stack cannot run here, and says why.
set -uo pipefail
recorder=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wayland-session.sh"
source "$here/gnome-session.sh"

problem=$(gnome_prerequisites)
[[ -z $problem ]] || skip "headless GNOME cannot run here ($problem)"
for tool in ffprobe ffmpeg; do command -v "$tool" >/dev/null || skip "$tool is missing"; done
mkdir -p "$work"

wayland_user
mkdir -p "$wl_dir/app"
cp "$recorder" "$(dirname "$recorder")/../lib/"lib{Mivolt,Platform}.so "$here/gnome-chooser.py" "$wl_dir/app/"
chmod -R a+rX "$wl_dir/app"
wl_env+=(LD_LIBRARY_PATH="$wl_dir/app" MIVOLT_TEST_DEVICES=1)

gnome_system_bus || fail "the system bus did not start"
gnome_bus || fail "the session bus did not start"
wayland_pipewire || fail "pipewire did not start"
gnome_shell || skip "gnome-shell --headless did not come up here: $(tail -n 1 "$wl_dir/logs/gnome-shell.log")"
gnome_content || fail "the moving content did not start: $(tail -n 1 "$wl_dir/logs/content.log")"
gnome_portal || fail "the GNOME portal did not start"
echo "stack up: gnome-shell (headless, 1920x1080), xdg-desktop-portal-gnome, pipewire"

record() {
    # record NAME SECONDS: output in logs/NAME.{out,err}, bundle NAME.mivolt
    wayland_run "$wl_dir/app/mivolt-record" --camera test-camera --microphone test-microphone \
        --seconds "$2" --output "$wl_dir/home/$1.mivolt" >"$wl_dir/logs/$1.out" 2>"$wl_dir/logs/$1.err"
}
choose() {
    # choose share|cancel: answers the next chooser; its verdict in logs/chooser-N.log
    wl_choices=$((${wl_choices:-0} + 1))
    wayland_run /usr/bin/python3 "$wl_dir/app/gnome-chooser.py" "$1" 20 \
        >"$wl_dir/logs/chooser-$wl_choices.log" 2>&1
}
no_chooser() {
    # Whether no chooser shows within 3 s (while a recording runs that should not ask).
    ! wayland_run /usr/bin/python3 "$wl_dir/app/gnome-chooser.py" cancel 3 >/dev/null 2>&1
}
status() {
    wayland_run "$wl_dir/app/mivolt-record" --permissions | grep '^screen-recording'
}
token() {
    sed -n 's/^screenCast\\restoreToken=//p' "$wl_dir/home/.config/Mivolt/mivolt-record.conf" 2>/dev/null
}
frame_md5() {
    ffmpeg -v error -ss "$2" -i "$1" -frames:v 1 -f rawvideo -pix_fmt gray - | md5sum | cut -d' ' -f1
}
duration() {
    ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"
}
near() {
    python3 -c "import sys; a, b, t = map(float, sys.argv[1:]); sys.exit(abs(a - b) > t)" "$@"
}

# --- the request, answered in the chooser
check "Screen Recording reads not determined before any request" \
    grep -q $'^screen-recording\tnot determined' <<<"$(status)"
wayland_run "$wl_dir/app/mivolt-record" --request-screen-recording >"$wl_dir/logs/request.out" 2>&1 &
request=$!
choose share || fail "the chooser was not answered: $(cat "$wl_dir/logs/chooser-$wl_choices.log")"
wait "$request" || fail "the request was not granted: $(cat "$wl_dir/logs/request.out")"
check "the request stored the portal's restore token" test -n "$(token)"
check "Screen Recording reads authorized after it" grep -q $'^screen-recording\tauthorized' <<<"$(status)"

# --- a 5 s recording, without the chooser
record first 5 &
recording=$!
check "the recording does not show the chooser (the stored grant)" no_chooser
wait "$recording" || fail "the recording failed: $(cat "$wl_dir/logs/first.err")"
bundle="$wl_dir/home/first.mivolt"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$bundle/display.mp4")
check "display.mp4 is the monitor's size ($size)" test "$size" = 1920x1080
a=$(frame_md5 "$bundle/display.mp4" 1.0)
b=$(frame_md5 "$bundle/display.mp4" 3.0)
check "display.mp4 shows the moving content (frames at 1 s and 3 s differ)" test "$a" != "$b"
for f in display webcam; do
    d=$(duration "$bundle/$f.mp4")
    check "$f.mp4 lasts 5 s ($d)" near "$d" 5 0.1
done
check "the manifest is finished" grep -q '"state": "finished"' "$bundle/manifest.json"
check "the manifest names the monitor with its id" python3 -c 'import json, sys
d = [i for i in json.load(open(sys.argv[1]))["items"] if i["kind"] == "display"][0]
sys.exit(not (d["display"]["id"] and d["width"] == 1920 and d["height"] == 1080))' "$bundle/manifest.json"

# --- a second recording, again without the chooser
record second 2 &
recording=$!
check "the second recording does not show the chooser either" no_chooser
wait "$recording" || fail "the second recording failed: $(cat "$wl_dir/logs/second.err")"
check "the second recording has its display" test -s "$wl_dir/home/second.mivolt/display.mp4"

# --- a static screen: the moving content gone, Mutter sends no pictures, and as on X11 a frame
# goes out only twice a second (the file is variable-rate), never at every frame time
wayland_stop_pid "$wl_content_pid"
record static 4 || fail "the static recording failed: $(cat "$wl_dir/logs/static.err")"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=nw=1:nk=1 "$wl_dir/home/static.mivolt/display.mp4")
d=$(duration "$wl_dir/home/static.mivolt/display.mp4")
check "a static screen gets a frame about twice a second ($frames frames in $d s)" \
    python3 -c 'import sys; n, d = int(sys.argv[1]), float(sys.argv[2]); sys.exit(not (d > 3.5 and n <= 2 * d + 3))' "$frames" "$d"

# --- a refusal: the grant revoked, the chooser cancelled
wayland_run dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.Delete \
    string:screencast "string:$(token)" >/dev/null || fail "could not revoke the grant"
record refused 2 &
recording=$!
choose cancel || fail "the chooser did not come back after the grant was revoked: $(cat "$wl_dir/logs/chooser-$wl_choices.log")"
wait "$recording" && fail "a recording succeeded though the chooser was cancelled"
check "the refused recording says Screen Recording is not allowed" \
    grep -q "Screen Recording is not allowed" "$wl_dir/logs/refused.err"
check "Screen Recording reads denied after the refusal" grep -q $'^screen-recording\tdenied' <<<"$(status)"

# --- gnome-shell killed mid-recording
wayland_run "$wl_dir/app/mivolt-record" --request-screen-recording >"$wl_dir/logs/request2.out" 2>&1 &
request=$!
choose share || fail "the chooser was not answered again"
wait "$request" || fail "the second request was not granted: $(cat "$wl_dir/logs/request2.out")"
record killed 10 &
recording=$!
for _ in $(seq 100); do grep -q "Recording to" "$wl_dir/logs/killed.err" 2>/dev/null && break; sleep 0.1; done
sleep 2
gnome_stop_shell
wait "$recording" && fail "the recording went on without its compositor"
# Whichever is seen first, the stream's end or the broken Wayland connection, ends it.
check "the recording ended, saying so ($(tail -n 1 "$wl_dir/logs/killed.err"))" grep -qE \
    "the recording was interrupted|the Wayland compositor \(GNOME\) went away; the recording was saved" \
    "$wl_dir/logs/killed.err"
bundle="$wl_dir/home/killed.mivolt"
check "its manifest is finished" grep -q '"state": "finished"' "$bundle/manifest.json"
for f in display webcam; do
    d=$(duration "$bundle/$f.mp4")
    check "its $f.mp4 keeps what was recorded ($d s)" near "$d" 2.5 1.5
done
echo "PASS: GNOME portal end to end"
