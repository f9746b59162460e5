#!/usr/bin/env bash
# End to end on a Wayland desktop: mivolt-record on a headless sway (pixman, one 1280x720 output
# with moving content), with pipewire, wireplumber, xdg-desktop-portal and
# xdg-desktop-portal-wlr, run by an unprivileged user of the test's own. The chooser answers by
# itself and logs each call.
#   portal-e2e.sh <mivolt-record> <work folder>
# Shows, in this order:
#   - Screen Recording reads not determined; the request opens the chooser once and stores a
#     restore token; it reads authorized then
#   - a 5 s recording of the display, the test camera and the test microphone: display.mp4 has
#     the output's size and moving content (two frames differ), both files last 5 s, and the
#     manifest names the monitor recorded; excluding is accepted and said to have no effect
#   - after the portal restarts, a second recording is granted without the chooser
#   - a revoked grant: the portal asks again; the user refuses: the recording fails, Screen
#     Recording reads denied and a recording does not ask again; a request grants it again
#   - no portal at all: Screen Recording not granted, with the reason; a recording fails so
#   - the output's mode changes mid-recording: the recording ends saying why, files finished (the
#     portal's pictures do not say their new size); the X11 path on XWayland goes on across the
#     RandR change
#   - the output at scale 2: the stream is matched to XWayland's logical display, the video
#     keeps the output's pixels
#   - the compositor goes away mid-recording (the recorder on XWayland): files and manifest
#     finished, the line names the compositor
# Exits 77 (skipped) when the stack cannot run here, and says why.
set -uo pipefail
recorder=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wayland-session.sh"

problem=$(wayland_prerequisites)
[[ -z $problem ]] || skip "the Wayland stack cannot run here ($problem)"
mkdir -p "$work"
wl_xdpw=$("$here/build-xdpw.sh" "$work/xdpw") || {
    [[ $? -eq 77 ]] && skip "xdg-desktop-portal-wlr could not be built from Debian's source package"
    echo "FAIL: building xdg-desktop-portal-wlr" >&2
    exit 1
}

wayland_user
# The test user may not reach the build tree: the program and its libraries go into the session.
mkdir -p "$wl_dir/app"
cp "$recorder" "$(dirname "$recorder")/../lib/"lib{Mivolt,Platform}.so "$wl_dir/app/"
chmod -R a+rX "$wl_dir/app"
wl_env+=(LD_LIBRARY_PATH="$wl_dir/app" MIVOLT_TEST_DEVICES=1)

wayland_bus
wayland_pipewire || fail "pipewire did not start"
wayland_sway || fail "sway did not start"
wayland_portal || fail "the portal did not start"
echo "stack up: sway on ${wl_env[*]: -3:1}, portal, pipewire"

record() {
    # record NAME SECONDS [ENV...]: output in $wl_dir/home/NAME.{out,err}, bundle NAME.mivolt
    local name=$1 seconds=$2
    shift 2
    # The test devices by name: the portal's stream is a PipeWire Video/Source too.
    wayland_run env "$@" "$wl_dir/app/mivolt-record" --camera test-camera \
        --microphone test-microphone --seconds "$seconds" \
        --output "$wl_dir/home/$name.mivolt" >"$wl_dir/logs/$name.out" 2>"$wl_dir/logs/$name.err"
}
permissions() {
    wayland_run "$wl_dir/app/mivolt-record" --permissions | grep '^screen-recording'
}
probe() {
    # probe FILE ENTRY: one value of the first video stream (or the format: duration)
    ffprobe -v error -select_streams v:0 -show_entries "$2" -of default=nw=1:nk=1 "$1" | head -n 1
}
frame_md5() {
    ffmpeg -v error -ss "$2" -i "$1" -frames:v 1 -f rawvideo -pix_fmt gray - | md5sum | cut -d' ' -f1
}
near() {
    # near A B TOLERANCE
    python3 -c "import sys; a, b, t = map(float, sys.argv[1:]); sys.exit(abs(a - b) > t)" "$@"
}

# --- not determined, request, granted
status=$(permissions)
check "Screen Recording reads not determined before any request ($status)" \
    grep -q $'^screen-recording\tnot determined' <<<"$status"
wayland_run "$wl_dir/app/mivolt-record" --request-screen-recording >"$wl_dir/logs/request.out" 2>&1 ||
    fail "the request was not granted: $(cat "$wl_dir/logs/request.out")"
check "the request opened the chooser once" test "$(wayland_chooser_calls)" -eq 1
token=$(sed -n 's/^screenCast\\restoreToken=//p' "$wl_dir/home/.config/Mivolt/mivolt-record.conf")
check "the request stored the portal's restore token ($token)" test -n "$token"
check "Screen Recording reads authorized after it" grep -q $'^screen-recording\tauthorized$' <<<"$(permissions)"

# --- a 5 s recording
record first 5 || fail "the recording failed: $(cat "$wl_dir/logs/first.err")"
bundle="$wl_dir/home/first.mivolt"
check "the recording did not ask again" test "$(wayland_chooser_calls)" -eq 1
size="$(probe "$bundle/display.mp4" stream=width)x$(probe "$bundle/display.mp4" stream=height)"
check "display.mp4 has the output's size ($size)" test "$size" = 1280x720
a=$(frame_md5 "$bundle/display.mp4" 1.0)
b=$(frame_md5 "$bundle/display.mp4" 3.0)
check "display.mp4 shows moving content (frames at 1 s and 3 s differ)" test "$a" != "$b"
for f in display webcam; do
    d=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$bundle/$f.mp4")
    # As on X11: each file within two frames of the seconds asked for.
    check "$f.mp4 lasts 5 s ($d)" near "$d" 5 0.067
done
manifest=$(cat "$bundle/manifest.json")
check "the manifest is finished" grep -q '"state": "finished"' <<<"$manifest"
check "the manifest names the monitor recorded (1280x720)" \
    python3 -c 'import json, sys
m = json.load(sys.stdin)
d = [i for i in m["items"] if i["kind"] == "display"][0]
sys.exit(not (d["display"]["name"] and d["width"] == 1280 and d["height"] == 720))' <<<"$manifest"
check "excluding is accepted and said to have no effect" grep -q "screen-sharing portal gives the screen as it is" <<<"$manifest"

# --- the grant outlives the portal
wayland_stop_portal
wayland_portal || fail "the portal did not start again"
record second 2 || fail "the second recording failed: $(cat "$wl_dir/logs/second.err")"
check "after the portal restarted, the second recording was granted without the chooser" \
    test "$(wayland_chooser_calls)" -eq 1
check "the second recording has its display" test -s "$wl_dir/home/second.mivolt/display.mp4"

# --- a revoked grant, refused
token=$(sed -n 's/^screenCast\\restoreToken=//p' "$wl_dir/home/.config/Mivolt/mivolt-record.conf")
wayland_run dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.Delete \
    string:screencast "string:$token" >/dev/null || fail "could not revoke the grant $token"
echo deny >"$wl_dir/chooser-answer"
record revoked 2 && fail "a recording whose grant was revoked and refused succeeded"
check "the revoked grant made the portal ask again" test "$(wayland_chooser_calls)" -eq 2
check "the refused recording says Screen Recording is not allowed" \
    grep -q "Screen Recording is not allowed" "$wl_dir/logs/revoked.err"
check "the refused recording left no bundle" test ! -e "$wl_dir/home/revoked.mivolt"
status=$(permissions)
check "Screen Recording reads denied after the refusal ($status)" grep -q $'^screen-recording\tdenied' <<<"$status"
record denied 2 && fail "a recording succeeded while Screen Recording was denied"
check "while denied, a recording does not ask again" test "$(wayland_chooser_calls)" -eq 2
echo HEADLESS-1 >"$wl_dir/chooser-answer"
wayland_run "$wl_dir/app/mivolt-record" --request-screen-recording >"$wl_dir/logs/request2.out" 2>&1 ||
    fail "the second request was not granted: $(cat "$wl_dir/logs/request2.out")"
check "a request grants it again (through the chooser)" test "$(wayland_chooser_calls)" -eq 3

# --- no portal at all
wayland_stop_portal
status=$(permissions)
check "without a portal Screen Recording is not granted ($status)" \
    grep -q $'^screen-recording\trestricted\t.*no screen-sharing portal' <<<"$status"
record noportal 2 && fail "a recording succeeded without a portal"
check "without a portal the recording fails with the reason" \
    grep -q "offers no screen sharing" "$wl_dir/logs/noportal.err"
wayland_portal || fail "the portal did not start again"

# --- the output's mode changes mid-recording. xdg-desktop-portal-wlr then sends pictures of the
# new size in buffers that say nothing of it (no new caps, no video meta): the recording ends
# with that reason, its files and manifest finished, instead of a file frozen on to its end.
# (Pictures that say their new layout are scaled into the recording's size.)
record modechange 6 &
recording=$!
for _ in $(seq 100); do grep -q "Recording to" "$wl_dir/logs/modechange.err" 2>/dev/null && break; sleep 0.1; done
sleep 1.5
wayland_run swaymsg output HEADLESS-1 mode 800x600 >/dev/null || fail "sway did not change the mode"
wait "$recording" && fail "a recording went on across a mode change it could not read"
check "across the mode change the recording ended, saying why" \
    grep -q "The shared screen changed its size" "$wl_dir/logs/modechange.err"
bundle="$wl_dir/home/modechange.mivolt"
check "its manifest is finished and says why" \
    python3 -c 'import json, sys
m = json.load(open(sys.argv[1]))
sys.exit(not (m["state"] == "finished" and "could not be recorded" in m.get("note", "")))' "$bundle/manifest.json"
size="$(probe "$bundle/display.mp4" stream=width)x$(probe "$bundle/display.mp4" stream=height)"
check "its display.mp4 keeps the recording's size ($size)" test "$size" = 1280x720
d=$(probe "$bundle/display.mp4" format=duration)
check "its display.mp4 ends at the mode change, not frozen to the end ($d s)" near "$d" 1.5 1.2
wayland_run swaymsg output HEADLESS-1 mode 1280x720@60Hz >/dev/null || fail "sway did not go back to 1280x720"
# The X11 path across a RandR change: the recorder on XWayland as on an X session (no
# WAYLAND_DISPLAY, XDG_SESSION_TYPE=x11); the output's mode change shrinks XWayland's root. The
# recording keeps its size and goes on to its end (what is no longer on the screen black), its
# manifest finished.
record x11-randr 5 -u WAYLAND_DISPLAY XDG_SESSION_TYPE=x11 &
recording=$!
for _ in $(seq 100); do grep -q "Recording to" "$wl_dir/logs/x11-randr.err" 2>/dev/null && break; sleep 0.1; done
sleep 1.5
wayland_run swaymsg output HEADLESS-1 mode 800x600 >/dev/null || fail "sway did not change the mode"
wait "$recording" || fail "the X11 recording across a RandR change failed: $(cat "$wl_dir/logs/x11-randr.err")"
bundle="$wl_dir/home/x11-randr.mivolt"
size="$(probe "$bundle/display.mp4" stream=width)x$(probe "$bundle/display.mp4" stream=height)"
check "X11 across a RandR change: display.mp4 keeps its size ($size)" test "$size" = 1280x720
d=$(probe "$bundle/display.mp4" format=duration)
check "X11 across a RandR change: display.mp4 lasts to the end ($d)" near "$d" 5 0.1
# (Whether it still moves cannot be seen here: a plain copy of XWayland's root shows no window's
# picture, only what the screen's own pixmap holds.)
check "X11 across a RandR change: its manifest is finished" grep -q '"state": "finished"' "$bundle/manifest.json"
wayland_run swaymsg output HEADLESS-1 mode 1280x720@60Hz >/dev/null || fail "sway did not go back to 1280x720"
# xdg-desktop-portal-wlr 0.7 answers no further session after a mode change under its stream
# ("no current buffer"; CreateSession then fails with response 2): a fresh one, the grant kept.
wayland_stop_portal
wayland_portal || fail "the portal did not start again after the mode change"

# --- the output at scale 2: XWayland's screen is the logical 640x360, the stream 1280x720 pixels.
# The stream is matched to that display, the video keeps the stream's pixels.
wayland_run swaymsg output HEADLESS-1 scale 2 >/dev/null || fail "sway did not take scale 2"
record scaled 2 || fail "the recording at scale 2 failed: $(cat "$wl_dir/logs/scaled.err")"
bundle="$wl_dir/home/scaled.mivolt"
size="$(probe "$bundle/display.mp4" stream=width)x$(probe "$bundle/display.mp4" stream=height)"
check "at scale 2 display.mp4 keeps the output's pixels ($size)" test "$size" = 1280x720
check "at scale 2 the manifest names the display by its id, not as a shared screen" \
    python3 -c 'import json, sys
m = json.load(open(sys.argv[1]))
d = [i for i in m["items"] if i["kind"] == "display"][0]
sys.exit(not (d["display"]["id"] and not d["display"]["name"].startswith("Shared screen")))' "$bundle/manifest.json"
check "at scale 2 no warning says that another screen was shared" \
    bash -c '! grep -q "instead of" "$1"' _ "$bundle/manifest.json"
wayland_run swaymsg output HEADLESS-1 scale 1 >/dev/null || fail "sway did not go back to scale 1"

# --- the compositor goes away mid-recording, the recorder on XWayland, which goes with it:
# whichever it sees first (the stream's end or its X connection broken) ends the recording, its
# files and manifest finished, with a line that names the compositor or the stream.
record interrupted 8 &
recording=$!
for _ in $(seq 100); do grep -q "Recording to" "$wl_dir/logs/interrupted.err" 2>/dev/null && break; sleep 0.1; done
sleep 2
wayland_stop_sway
wait "$recording" && fail "the recording went on without its compositor"
check "the recording ended, saying so ($(tail -n 1 "$wl_dir/logs/interrupted.err"))" grep -qE \
    "the recording was interrupted|the Wayland compositor \(sway\) went away; the recording was saved" \
    "$wl_dir/logs/interrupted.err"
bundle="$wl_dir/home/interrupted.mivolt"
check "its manifest is finished" grep -q '"state": "finished"' "$bundle/manifest.json"
for f in display webcam; do
    d=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$bundle/$f.mp4")
    check "its $f.mp4 keeps what was recorded ($d s)" near "$d" 2.5 1.5
done
echo "PASS: Wayland portal end to end"
