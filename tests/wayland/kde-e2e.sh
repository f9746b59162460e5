#!/usr/bin/env bash
# On KDE Plasma's compositor as far as it goes here: a headless kwin_wayland (1920x1080, moving
# content) with pipewire, wireplumber, xdg-desktop-portal and xdg-desktop-portal-kde on private
# buses, run by an unprivileged user of the test's own, mivolt-record without an X display (Qt's
# Wayland plugin on KWin).
#   kde-e2e.sh <mivolt-record> <work folder>
# Shows: the stack comes up and mivolt-record sees KWin's output; Screen Recording reads not
# determined; a request whose chooser does not grant reads denied, and a recording then fails
# without asking again. Debian 12's xdg-desktop-portal-kde cannot show its chooser without the
# QML module org.kde.pipewire, which no Debian 12 package ships: the portal then answers as if
# the user cancelled, so the grant, and the recordings behind it, cannot be reached here (the
# test says so when it sees that).
# Exits 77 (skipped) when the stack cannot run here, and says why.
set -uo pipefail
recorder=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wayland-session.sh"
source "$here/gnome-session.sh"
source "$here/kde-session.sh"

problem=$(kde_prerequisites)
[[ -z $problem ]] || skip "headless KWin cannot run here ($problem)"
mkdir -p "$work"

wayland_user
mkdir -p "$wl_dir/app"
cp "$recorder" "$(dirname "$recorder")/../lib/"lib{Mivolt,Platform}.so "$wl_dir/app/"
chmod -R a+rX "$wl_dir/app"
wl_env+=(LD_LIBRARY_PATH="$wl_dir/app" MIVOLT_TEST_DEVICES=1)

gnome_system_bus || fail "the system bus did not start"
gnome_bus || fail "the session bus did not start"
wayland_pipewire || fail "pipewire did not start"
kde_kwin || skip "kwin_wayland --virtual did not come up here: $(tail -n 1 "$wl_dir/logs/kwin.log")"
kde_portal || fail "the KDE portal did not start"
echo "stack up: kwin_wayland (virtual, 1920x1080), xdg-desktop-portal-kde, pipewire"

status() {
    wayland_run "$wl_dir/app/mivolt-record" --permissions | grep '^screen-recording'
}

wayland_run "$wl_dir/app/mivolt-record" --list >"$wl_dir/logs/list.out" 2>"$wl_dir/logs/list.err" ||
    fail "mivolt-record --list failed without an X display: $(cat "$wl_dir/logs/list.err")"
check "without an X display mivolt-record lists KWin's output" grep -q '^display' "$wl_dir/logs/list.out"
check "Screen Recording reads not determined before any request" \
    grep -q $'^screen-recording\tnot determined' <<<"$(status)"

wayland_run "$wl_dir/app/mivolt-record" --request-screen-recording >"$wl_dir/logs/request.out" 2>&1
granted=$?
if grep -q 'module "org.kde.pipewire" is not installed' "$wl_dir/logs/portal-kde.log"; then
    echo "note: xdg-desktop-portal-kde cannot load its chooser here (QML module org.kde.pipewire missing); it answers as cancelled"
fi
[[ $granted -ne 0 ]] || skip "the KDE chooser granted by itself: this test expects no answer from it"
check "a request the chooser does not grant reads denied" grep -q $'^screen-recording\tdenied' <<<"$(status)"
wayland_run "$wl_dir/app/mivolt-record" --camera test-camera --microphone test-microphone \
    --seconds 2 --output "$wl_dir/home/denied.mivolt" >"$wl_dir/logs/denied.out" 2>"$wl_dir/logs/denied.err" &&
    fail "a recording succeeded while Screen Recording was denied"
check "while denied, a recording says Screen Recording is not allowed" \
    grep -q "Screen Recording is not allowed" "$wl_dir/logs/denied.err"
check "and leaves no bundle" test ! -e "$wl_dir/home/denied.mivolt"
echo "PASS: KDE portal as far as it goes (stack, refusal)"
