#!/usr/bin/env bash
# The D-Bus paths of the Screen Recording permission and the portal's stream, fast: a
# python3-dbusmock stand-in for the ScreenCast portal (portal_mock.py) on a private session bus,
# PipeWire's own test pattern (videotestsrc) as the screen, mivolt-record with offscreen Qt on a
# session that says it is Wayland (XDG_SESSION_TYPE=wayland), run by the test's unprivileged user.
#   portal-mock.sh <mivolt-record> <work folder> <dmabuf-only-screen>
# Shows: a portal failure (response 2) fails the recording and leaves the permission as it was;
# the chooser refused at Start (response 1) reads denied; a granted screen other than the one
# selected is recorded and named in the manifest; a stored token the portal no longer knows
# (InvalidArgument) is forgotten: not determined; the user stopping the sharing (Session.Closed)
# interrupts the recording, files kept; a screen shared only as DMA-BUF fails the recording at
# its set-up, saying so (pipewiresrc, which asks for shared memory, would wait out its
# negotiation instead).
# Exits 77 (skipped) when it cannot run here, and says why.
set -uo pipefail
recorder=$1
work=$2
dmabuf_screen=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wayland-session.sh"

[[ $(id -u) -eq 0 ]] || skip "needs root to create the unprivileged test user"
for tool in pipewire wireplumber pw-cli dbus-daemon setpriv runuser ffprobe; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || skip "python3-dbusmock is missing"
[[ -f /usr/lib/x86_64-linux-gnu/spa-0.2/videotestsrc/libspa-videotestsrc.so ||
    -n $(find /usr/lib -path '*spa-0.2/videotestsrc/*' -name '*.so' 2>/dev/null | head -n 1) ]] ||
    skip "PipeWire's videotestsrc plugin is missing"
mkdir -p "$work"

wayland_user
mkdir -p "$wl_dir/app"
cp "$recorder" "$(dirname "$recorder")/../lib/"lib{Mivolt,Platform}.so "$here/portal_mock.py" \
    "$dmabuf_screen" "$wl_dir/app/"
chmod -R a+rX "$wl_dir/app"
wl_env+=(LD_LIBRARY_PATH="$wl_dir/app" MIVOLT_TEST_DEVICES=1 QT_QPA_PLATFORM=offscreen)
wayland_bus
wayland_pipewire || fail "pipewire did not start"

# The screen: PipeWire's test pattern, a node that stays after pw-cli is gone.
wayland_wait_for wayland_run pw-cli info 0 || fail "pipewire does not answer"
wayland_run pw-cli create-node spa-node-factory "{ library.name=videotestsrc/libspa-videotestsrc
    factory.name=videotestsrc node.name=mivolt-test-screen media.class=Video/Source
    object.linger=true node.driver=true }" >/dev/null || fail "no test pattern node"
node=$(wayland_run pw-cli ls Node |
    awk '$1 == "id" { id = $2 } /mivolt-test-screen/ { sub(",", "", id); print id }')
[[ -n $node ]] || fail "the test pattern node has no id"
mock_log="$wl_dir/logs/portal-mock.calls"
: >"$mock_log"
chmod 666 "$mock_log"

mock_pid=
mock() {
    # mock JSON-PARAMETERS-WITHOUT-BRACES: (re)starts the stand-in portal
    [[ -z $mock_pid ]] || wayland_stop_pid "$mock_pid"
    wayland_spawn portal-mock /usr/bin/python3 -m dbusmock --template "$wl_dir/app/portal_mock.py" \
        -p "{\"node\": $node, \"size\": [320, 240], \"log\": \"$mock_log\", $1}"
    mock_pid=$wl_last_pid
    wayland_wait_for_name org.freedesktop.portal.Desktop "$mock_pid" || fail "the mock portal did not start"
}
run() {
    # run NAME ARGS...: mivolt-record's output in logs/NAME.{out,err}
    local name=$1
    shift
    wayland_run "$wl_dir/app/mivolt-record" "$@" >"$wl_dir/logs/$name.out" 2>"$wl_dir/logs/$name.err"
}
devices=(--camera test-camera --microphone test-microphone)
status() {
    wayland_run "$wl_dir/app/mivolt-record" --permissions | grep '^screen-recording'
}
token() {
    sed -n 's/^screenCast\\restoreToken=//p' "$wl_dir/home/.config/Mivolt/mivolt-record.conf" 2>/dev/null
}
choosers() {
    grep -c 'chooser called' "$mock_log" || true
}

# --- PipeWire's video streams are no cameras
run list --list
check "the test pattern node is not offered as a camera" \
    bash -c '! grep -q "^camera" "$1" || ! grep -v -e "^camera	test-camera	" "$1" | grep -q "^camera"' _ "$wl_dir/logs/list.out"

# --- the portal fails
mock '"answer": "fail"'
run fail "${devices[@]}" --seconds 2 --output "$wl_dir/home/fail.mivolt" && fail "a recording succeeded though the portal failed"
check "a portal failure (response 2) fails the recording with a reason" \
    grep -q "could not share the screen" "$wl_dir/logs/fail.err"
check "a portal failure leaves the permission as it was ($(status))" \
    grep -q $'^screen-recording\tnot determined' <<<"$(status)"

# --- refused at Start
mock '"answer": "refuse"'
run refuse --request-screen-recording && fail "a refused request answered granted"
check "a chooser refused at Start reads denied ($(status))" grep -q $'^screen-recording\tdenied' <<<"$(status)"

# --- granted without a restore token: granted for the running process, the chooser at each start
mock '"answer": "grant", "persist": false'
calls=$(choosers)
run unkept --request-screen-recording ||
    fail "a grant without a restore token did not count: $(cat "$wl_dir/logs/unkept.out" "$wl_dir/logs/unkept.err")"
check "a grant without a restore token answers granted for the running process" \
    grep -q 'authorized' "$wl_dir/logs/unkept.out"
check "and stores no token" test -z "$(token)"
check "the next process reads not determined ($(status))" \
    grep -q $'^screen-recording\tnot determined' <<<"$(status)"
run unkept-record "${devices[@]}" --seconds 2 --output "$wl_dir/home/unkept.mivolt" ||
    fail "a recording without a kept grant failed: $(cat "$wl_dir/logs/unkept-record.err")"
check "a recording without a kept grant shows the chooser at its start" \
    test "$(choosers)" -eq $((calls + 2))
check "and records the display" test -s "$wl_dir/home/unkept.mivolt/display.mp4"

# --- granted: another screen than the one selected (the only display of offscreen Qt)
mock '"answer": "grant"'
run grant --request-screen-recording || fail "the request was not granted: $(cat "$wl_dir/logs/grant.out")"
check "a granted request reads authorized and stores the token" test -n "$(token)"
calls=$(choosers)
run record "${devices[@]}" --seconds 3 --output "$wl_dir/home/record.mivolt" ||
    fail "the recording failed: $(cat "$wl_dir/logs/record.err")"
check "the stored token restores the grant without the chooser" test "$(choosers)" -eq "$calls"
bundle="$wl_dir/home/record.mivolt"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$bundle/display.mp4")
check "display.mp4 is the shared stream's size ($size)" test "$size" = 320x240
check "the manifest names the screen the portal shared" \
    grep -q '"name": "Shared screen (320×240 at 0,0)"' "$bundle/manifest.json"
check "the result says another screen than the selected one was recorded" \
    grep -q 'The desktop shared .* instead of' "$bundle/manifest.json"

# --- a token the portal no longer knows
mock '"answer": "grant"'
run revoked "${devices[@]}" --seconds 2 --output "$wl_dir/home/revoked.mivolt" && fail "a recording succeeded with a token the portal rejects"
check "a rejected token fails the recording (not allowed)" \
    grep -q "no longer accepts the stored grant" "$wl_dir/logs/revoked.err"
check "a rejected token is forgotten: not determined ($(status))" \
    grep -q $'^screen-recording\tnot determined' <<<"$(status)"

# --- the user stops sharing mid-recording
mock '"answer": "grant", "close_after": 1.5'
run stopped "${devices[@]}" --seconds 6 --output "$wl_dir/home/stopped.mivolt" && fail "the recording went on after the sharing stopped"
check "the stopped sharing interrupts the recording" grep -q "the recording was interrupted" "$wl_dir/logs/stopped.err"
bundle="$wl_dir/home/stopped.mivolt"
check "its manifest is finished" grep -q '"state": "finished"' "$bundle/manifest.json"
for f in display webcam; do
    d=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$bundle/$f.mp4")
    check "its $f.mp4 keeps what was recorded ($d s)" \
        python3 -c 'import sys; sys.exit(not 0.5 < float(sys.argv[1]) < 3)' "$d"
done

# --- a screen shared only as DMA-BUF: one format, with a DRM modifier, no shared memory
wayland_spawn dmabuf-screen "$wl_dir/app/dmabuf-only-screen"
dmabuf_pid=$wl_last_pid
dmabuf_node() {
    wayland_run pw-cli ls Node |
        awk '$1 == "id" { id = $2 } /mivolt-dmabuf-screen/ { sub(",", "", id); print id }'
}
until [[ -n $(dmabuf_node) ]]; do
    kill -0 "$dmabuf_pid" 2>/dev/null || fail "the DMA-BUF screen ended before it was a node"
    sleep 0.1
done
node=$(dmabuf_node)
mock '"answer": "grant"'
# A portal of its own knows none of the earlier grants.
run dmabuf-grant --request-screen-recording || fail "the request was not granted: $(cat "$wl_dir/logs/dmabuf-grant.out")"
run dmabuf "${devices[@]}" --seconds 2 --output "$wl_dir/home/dmabuf.mivolt" &&
    fail "a recording of a screen shared only as DMA-BUF succeeded"
check "a screen shared only as DMA-BUF fails the recording, saying why" \
    grep -q "pictures only as DMA-BUF" "$wl_dir/logs/dmabuf.err"
check "it fails at the set-up, before pipewiresrc waits for a format" \
    bash -c '! grep -q "refused to play" "$1"' _ "$wl_dir/logs/dmabuf.err"
check "and leaves no bundle" test ! -e "$wl_dir/home/dmabuf.mivolt"
echo "PASS: Wayland portal D-Bus paths"
