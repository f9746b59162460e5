#!/usr/bin/env bash
# Run by ./test before ctest: builds what the Wayland tests need (xdg-desktop-portal-wlr from
# Debian's source package) and says plainly, in one line, whether they will run or be skipped
# and why (ctest itself only counts a skipped test).
#   prepare.sh BUILD_DIR
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wayland-session.sh"
source "$here/gnome-session.sh"
source "$here/kde-session.sh"
trap - EXIT
kde_problem=$(kde_prerequisites)
if [[ -n $kde_problem ]]; then
    echo "Wayland KDE test: SKIPPED here, headless KWin cannot run ($kde_problem; kwin-wayland, xdg-desktop-portal-kde and qtwayland5 are not in scripts/debian-packages.txt)." >&2
else
    echo "Wayland KDE test: will run (headless kwin_wayland, xdg-desktop-portal-kde; the stack and the refusal)." >&2
fi
gnome_problem=$(gnome_prerequisites)
if [[ -n $gnome_problem ]]; then
    echo "Wayland GNOME test: SKIPPED here, headless GNOME cannot run ($gnome_problem)." >&2
else
    echo "Wayland GNOME test: will run (headless gnome-shell, xdg-desktop-portal-gnome, its chooser through AT-SPI)." >&2
fi
problem=$(wayland_prerequisites)
app_missing=()
for tool in waybar grim wayvnc; do command -v "$tool" >/dev/null 2>&1 || app_missing+=("$tool"); done
if [[ -z $problem && ${#app_missing[@]} -gt 0 ]]; then
    echo "Wayland application test: SKIPPED here (missing: ${app_missing[*]})." >&2
fi
if [[ -n $problem ]]; then
    echo "Wayland tests: SKIPPED here, the stack cannot run ($problem)." >&2
    exit 0
fi
mkdir -p "$build/tests/wayland/portal-e2e"
if "$here/build-xdpw.sh" "$build/tests/wayland/portal-e2e/xdpw" >/dev/null 2>"$build/tests/wayland/xdpw-build.log"; then
    echo "Wayland tests: will run (headless sway, PipeWire, xdg-desktop-portal with a patched xdg-desktop-portal-wlr)." >&2
else
    echo "Wayland tests: SKIPPED here, xdg-desktop-portal-wlr could not be built from Debian's source package: $(tail -n 1 "$build/tests/wayland/xdpw-build.log")" >&2
fi
