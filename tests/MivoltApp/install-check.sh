#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a package would ship: both
# executables, the framework found through the launcher's run path, a valid desktop entry with
# its actions, the icon, and AppStream metainfo that passes appstreamcli validate.
#   install-check.sh <build dir>
set -euo pipefail
build=$1
stage=$(mktemp -d "${TMPDIR:-/tmp}/mivolt-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 \
    || { cat "$stage.log" >&2; rm -f "$stage.log"; fail "cmake --install failed"; }
rm -f "$stage.log"
root="$stage/usr"
id=com.example.MivoltApp
for file in bin/MivoltApp bin/MivoltApp-Velnor lib/libMivoltApp_Velnor.so \
    share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
    share/metainfo/$id.metainfo.xml; do
    [[ -e $root/$file ]] || fail "$file was not installed"
done

runpath=$(readelf -d "$root/bin/MivoltApp" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ $runpath == '$ORIGIN/../lib' ]] || fail "the launcher's run path is '$runpath'"
readelf -d "$root/bin/MivoltApp" | grep -q 'NEEDED.*libMivoltApp_Velnor.so' \
    || fail "the launcher does not link the framework at load time"
resolved=$(ldd "$root/bin/MivoltApp" | awk '/libMivoltApp_Velnor/ {print $3}')
[[ $(realpath "$resolved") == "$(realpath "$root/lib/libMivoltApp_Velnor.so")" ]] \
    || fail "the framework resolves to '$resolved', not the installed one"

desktop-file-validate "$root/share/applications/$id.desktop" || fail "invalid desktop entry"
grep -qx 'Exec=MivoltApp' "$root/share/applications/$id.desktop" || fail "no Exec=MivoltApp"
grep -qx 'Exec=MivoltApp --chooser' "$root/share/applications/$id.desktop" \
    || fail "no chooser action"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >"$stage/validate.txt" 2>&1 \
    || { cat "$stage/validate.txt" >&2; fail "the metainfo does not validate"; }

version=$(QT_QPA_PLATFORM=offscreen "$root/bin/MivoltApp" --version)
[[ $version == "MivoltApp "* ]] || fail "the installed launcher says '$version'"
echo "PASS: installed launcher runs ($version), framework from $resolved"
