#!/usr/bin/env bash
# Installs the Debian package as a user would, into a clean Debian 12 root made from Debian's
# package registry with this machine's apt sources: `apt-get install ./mivolt_*.deb` must bring
# every dependency (recommended packages left out). There: MivoltApp --version, mivolt-record
# --help, no library left unresolved, a 3 s recording on an Xvfb with the test devices that
# ffmpeg decodes, desktop-file-validate and appstreamcli validate on the installed files. lintian
# reports no error on the package.
#   install-test.sh PACKAGE.deb
#   install-test.sh --can-run     prints why the test cannot run here (nothing: it can)
# Exits 77 (skipped) where it cannot run, saying why in one line: not root, a tool missing, no
# Debian registry reachable. The clean root (a tarball, made once) and the packages downloaded
# are kept in MIVOLT_PACKAGE_TEST_CACHE (default ~/.cache/mivolt/package-test): a later run
# downloads only what changed in the registry.
set -euo pipefail
problem() {
    [[ $(id -u) -eq 0 ]] || { echo "it needs root (for a chroot)"; return; }
    local tool
    for tool in mmdebstrap lintian unshare chroot; do
        command -v "$tool" >/dev/null || { echo "$tool is missing"; return; }
    done
}
if [[ $1 == --can-run ]]; then
    problem
    exit 0
fi
deb=$(realpath "$1")
skip() {
    echo "Package test: SKIPPED, $*."
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
why=$(problem)
[[ -z $why ]] || skip "$why"
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && grep -qi '^[^#]*debian' "$f" && sources+=("$f")
done
[[ ${#sources[@]} -gt 0 ]] || skip "no Debian sources in /etc/apt"

start=$SECONDS
echo "lintian $(basename "$deb"):"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

cache=${MIVOLT_PACKAGE_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mivolt/package-test}
base=$cache/bookworm-apt.tar
mkdir -p "$cache/archives/partial"
# One package test at a time on this machine: they share the root and the downloaded packages.
exec 9>"$cache/lock"
flock -n 9 || { echo "Waiting for another package test on this machine to finish..."; flock 9; }
if [[ ! -s $base ]]; then
    echo "Making a clean Debian 12 root (once; kept in $cache)..."
    mmdebstrap --quiet --mode=root --variant=apt --format=tar bookworm "$base.part" "${sources[@]}" \
        >"$cache/mmdebstrap.log" 2>&1 || {
        tail -n 5 "$cache/mmdebstrap.log" >&2
        grep -qiE 'could not resolve|failed to fetch|unable to connect|temporary failure' \
            "$cache/mmdebstrap.log" && skip "Debian's package registry cannot be reached"
        fail "mmdebstrap could not make the root"
    }
    mv "$base.part" "$base"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mivolt-package-test.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
mkdir "$work/root"
tar -C "$work/root" -xf "$base"
cp "$deb" "$work/root/tmp/"
cp -L /etc/resolv.conf "$work/root/etc/resolv.conf" 2>/dev/null || true

cat >"$work/root/tmp/inside.sh" <<'INSIDE'
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8
apt-get update -q >/tmp/apt.log 2>&1 || { cat /tmp/apt.log >&2; exit 75; }
apt-get install -y -q --no-install-recommends /tmp/mivolt_*.deb >>/tmp/apt.log 2>&1 ||
    { tail -n 30 /tmp/apt.log >&2; fail "apt-get install of the package failed"; }
echo "installed: $(dpkg-query -W -f='${Package} ${Version}, ${Installed-Size} KiB' mivolt)"

# Before anything else is installed: only the package's own dependencies are there.
version=$(env -u DISPLAY MivoltApp --version) || fail "MivoltApp --version failed"
[[ $version == "MivoltApp "* ]] || fail "MivoltApp --version says '$version'"
echo "ok: MivoltApp --version: $version"
mivolt-record --help | grep -q -- '--seconds' || fail "mivolt-record --help failed"
echo "ok: mivolt-record --help"
unresolved=$(ldd /usr/bin/MivoltApp /usr/bin/MivoltApp-Velnor /usr/bin/mivolt-record \
    /usr/lib/mivolt/*.so | grep 'not found' || true)
[[ -z $unresolved ]] || fail "libraries not found: $unresolved"
echo "ok: every library resolves"

apt-get install -y -q --no-install-recommends xvfb xauth ffmpeg desktop-file-utils appstream \
    gstreamer1.0-tools >>/tmp/apt.log 2>&1 ||
    { tail -n 30 /tmp/apt.log >&2; fail "installing the test tools failed"; }
# The elements the application's pipelines are made of, which no binary names.
for element in x264enc qtdemux voaacenc avenc_aac pulsesrc v4l2src pipewiresrc videotestsrc \
    audiotestsrc videoconvert audioconvert h264parse aacparse; do
    gst-inspect-1.0 "$element" >/dev/null 2>&1 || fail "no GStreamer element $element"
done
echo "ok: the GStreamer elements are there"
desktop-file-validate /usr/share/applications/com.example.MivoltApp.desktop ||
    fail "the desktop entry does not validate"
entries=$(cd /usr/share/applications && ls -- *.desktop)
[[ $entries == com.example.MivoltApp.desktop ]] || fail "not one desktop entry: $entries"
echo "ok: desktop-file-validate, one desktop entry"
appstreamcli validate --no-net /usr/share/metainfo/com.example.MivoltApp.metainfo.xml ||
    fail "the metainfo does not validate"
echo "ok: appstreamcli validate"
[[ -f /usr/share/icons/hicolor/scalable/apps/com.example.MivoltApp.svg ]] || fail "no icon"

mkdir -m 700 /tmp/runtime
export XDG_RUNTIME_DIR=/tmp/runtime MIVOLT_TEST_DEVICES=1
mkfifo /tmp/display
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>/tmp/display >/tmp/xvfb.log 2>&1 &
xvfb=$!
read -r n </tmp/display || { cat /tmp/xvfb.log >&2; fail "Xvfb did not start"; }
export DISPLAY=:$n
mivolt-record --seconds 3 --camera test-camera --microphone test-microphone \
    --output /tmp/first.mivolt >/tmp/record.out 2>/tmp/record.err ||
    { cat /tmp/record.err >&2; fail "the recording failed"; }
for f in display webcam; do
    ffmpeg -v error -xerror -i "/tmp/first.mivolt/$f.mp4" -f null - ||
        fail "ffmpeg could not decode $f.mp4"
    d=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "/tmp/first.mivolt/$f.mp4")
    echo "ok: $f.mp4 decodes ($d s)"
done
grep -q '"state": "finished"' /tmp/first.mivolt/manifest.json || fail "the manifest is not finished"
kill "$xvfb"
wait "$xvfb" || true
INSIDE

# A mount namespace of its own: the chroot's mounts vanish with it.
status=0
unshare --mount --fork /bin/bash -euc '
    root=$1 archives=$2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    exec chroot "$root" /bin/bash /tmp/inside.sh
' package-test "$work/root" "$cache/archives" || status=$?
((status == 75)) && skip "Debian's package registry cannot be reached from the root"
((status == 0)) || fail "the installed package failed (above)"
echo "PASS: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB) installs into a clean Debian 12 root and records; $((SECONDS - start)) s"
