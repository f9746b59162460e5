#!/usr/bin/env bash
# Builds xdg-desktop-portal-wlr from Debian 12's source package into OUT (for the tests only; it
# is never installed): Debian's 0.7.0 cannot screencast without a GPU, because start_screencast
# also demands a dma-buf format whenever the portal's interface version is 3 or more (it is
# always 4; upstream later dropped that condition). Here the check is reduced to the shm format.
#   build-xdpw.sh OUT     prints the path of the built binary; exit 77 when it cannot be had
#
# The source comes through apt with lists of its own (deb-src lines made from this machine's
# Debian sources), so the system's apt configuration is left as it is.
set -euo pipefail
out=$(realpath -m "$1")
binary="$out/build/xdg-desktop-portal-wlr"
stamp="$out/patched-0.7.0-shm-only"
if [[ -x $binary && -f $stamp ]]; then
    echo "$binary"
    exit 0
fi

skip() {
    echo "cannot build xdg-desktop-portal-wlr: $*" >&2
    exit 77
}
for tool in apt-get dpkg-source meson ninja; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done

rm -rf "$out"
mkdir -p "$out/apt/lists/partial" "$out/apt/sources" "$out/src"
# deb-src twins of the machine's own Debian sources: one-line lists and deb822 files.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" | grep -i debian >>"$out/apt/sources/src.list" || true
done
for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    grep -qi '^URIs:.*debian' "$f" || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$out/apt/sources/$(basename "$f")"
done
[[ -n $(ls -A "$out/apt/sources") ]] || skip "no Debian sources in /etc/apt"
: >"$out/apt/none.list"
apt=(apt-get -q -o "Dir::Etc::SourceList=$out/apt/none.list" -o "Dir::Etc::SourceParts=$out/apt/sources"
    -o "Dir::State::Lists=$out/apt/lists" -o "Debug::NoLocking=1")
"${apt[@]}" update >"$out/apt.log" 2>&1 || { cat "$out/apt.log" >&2; skip "apt-get update of the source lists failed"; }
(cd "$out/src" && "${apt[@]}" source xdg-desktop-portal-wlr=0.7.0-1) >>"$out/apt.log" 2>&1 ||
    { cat "$out/apt.log" >&2; skip "apt-get source xdg-desktop-portal-wlr failed"; }
src=$(echo "$out"/src/xdg-desktop-portal-wlr-0.7.0)
[[ -d $src ]] || skip "the source package did not unpack"

python3 - "$src/src/screencast/screencast.c" <<'EOF'
import sys
path = sys.argv[1]
text = open(path).read()
old = """	if (cast->screencopy_frame_info[WL_SHM].format == DRM_FORMAT_INVALID ||
			(cast->ctx->state->screencast_version >= 3 &&
			 cast->screencopy_frame_info[DMABUF].format == DRM_FORMAT_INVALID)) {"""
new = """	if (cast->screencopy_frame_info[WL_SHM].format == DRM_FORMAT_INVALID) {"""
if old not in text:
    sys.exit("the dma-buf check of start_screencast was not found")
open(path, "w").write(text.replace(old, new))
EOF
meson setup "$out/build" "$src" -Dman-pages=disabled -Dsystemd=disabled >"$out/meson.log" 2>&1 &&
    ninja -C "$out/build" >>"$out/meson.log" 2>&1 ||
    { cat "$out/meson.log" >&2; exit 1; }
touch "$stamp"
echo "$binary"
