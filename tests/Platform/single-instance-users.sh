#!/usr/bin/env bash
# The single-instance socket against other local users. The victim is a test user of its own
# (mivolt-victim, made when missing); the attacker is nobody, or root where only root can get at
# the victim's folder (to show the peer checks on both ends).
#   single-instance-users.sh PROBE
set -euo pipefail
probe=$1
if [[ $(id -u) != 0 ]]; then
    echo "skipped: needs root to act as other users"
    exit 77
fi
id mivolt-victim >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin mivolt-victim
victim=$(id -u mivolt-victim)
work=$(mktemp -d "${TMPDIR:-/tmp}/mivolt-socket-users.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"
shared=$work/tmp # the shared temporary folder, sticky and open to all as /tmp is
mkdir -m 1777 "$shared"
failures=0
check() { # description, condition...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
as_victim() {
    setpriv --reuid=mivolt-victim --regid=mivolt-victim --clear-groups \
        env -u XDG_RUNTIME_DIR TMPDIR="$shared" QT_QPA_PLATFORM=offscreen "$@"
}
as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}
# A listener that writes whatever it is sent to a file; says "listening" once it listens.
listener='
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(16)
print("listening", flush=True)
with open(sys.argv[2], "ab", buffering=0) as log:
    while True:
        c, _ = s.accept()
        log.write(c.recv(65536))
        c.close()
'
expect_line() { # fd, text: the next line read from fd holds text
    local line
    IFS= read -r -t 10 -u "$1" line || { echo "no line (wanted: $2)"; return 1; }
    echo "$line" >>"$work/lines.log"
    [[ $line == *"$2"* ]] || { echo "unexpected line: $line (wanted: $2)"; return 1; }
}

# 1. Without XDG_RUNTIME_DIR, nobody squats the victim's folder in the shared temporary folder
#    (their own, mode 0777) and listens where the victim's socket would be.
as_nobody mkdir -m 0777 "$shared/mivolt-$victim" "$shared/runtime-mivolt-victim"
: >"$work/squatter.log"
chmod 0666 "$work/squatter.log"
exec {squatter}< <(exec setpriv --reuid=65534 --regid=65534 --clear-groups \
    /usr/bin/python3 -c "$listener" "$shared/mivolt-$victim/MivoltApp.socket" "$work/squatter.log")
pids+=($!)
expect_line "$squatter" listening
first=$(as_victim timeout 5 "$probe" MivoltApp check-for-updates 2>&1 || true)
echo "the victim is told: $first"
check "the victim does not hand its request to the squatter's socket" test ! -s "$work/squatter.log"
check "the victim runs as the instance and says why it has no socket" \
    grep -q "belongs to another user" <<<"$first"
kill "${pids[-1]}"
rm -rf "$shared/mivolt-$victim" "$shared/runtime-mivolt-victim"

# 2. The victim's own instance, in the private folder it makes; root (the only other user that can
#    reach into it) sends a request: it is refused, nothing is acted upon.
exec {instance}< <(as_victim "$probe" MivoltApp 2>"$work/victim.err")
pids+=($!)
IFS= read -r -t 10 -u "$instance" line
echo "the victim's instance: $line"
socket=${line#instance at }
check "the victim's folder is private" test "$(stat -c '%U %a' "$shared/mivolt-$victim")" = "mivolt-victim 700"
# The victim may close the connection before the request is even written: that is the refusal.
/usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
try:
    s.sendall(b"check-for-updates\n")
except (BrokenPipeError, ConnectionResetError):
    pass
' "$socket"
check "a request from another user is refused, and not acted upon" \
    expect_line "$instance" "refused a request from another user (uid 0)"
# A later start of the victim still reaches its instance.
as_victim "$probe" MivoltApp quit >/dev/null 2>&1
check "the victim's own later start hands over" expect_line "$instance" "request: quit"
echo "the victim's instance printed:"
sed 's/^/    /' "$work/lines.log" "$work/victim.err"

# 3. Root listens at the victim's socket path; the victim's start checks who listens before it
#    sends anything.
rm -f "$socket"
: >"$work/root-listener.log"
exec {rootListener}< <(exec /usr/bin/python3 -c "$listener" "$socket" "$work/root-listener.log")
pids+=($!)
expect_line "$rootListener" listening
chmod 0777 "$socket" # so that the victim's start can connect at all
second=$(as_victim timeout 5 "$probe" MivoltApp check-for-updates 2>&1 || true)
echo "the victim is told: $second"
check "nothing is sent to another user's listener" test ! -s "$work/root-listener.log"
check "the victim says who holds the socket" grep -q "held by another user (uid 0)" <<<"$second"

exit $((failures > 0))
