# Sourced by the e2e scripts: waiting for a condition and finding windows on the test's X
# server. Expects $work (a scratch folder) and, for wait_for, $wait_seconds (default 30).

# Waits until "$@" succeeds, for at most $wait_seconds.
wait_for() {
    local i
    for i in $(seq $((${wait_seconds:-30} * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Waits until FILE ($1) has a line matching the extended regular expression $2, or until the
# process $3 ends (then it fails). A start that is slow on a busy machine is waited for: the
# test's own time limit stands for a hang.
wait_for_line() {
    grep -q -m 1 -E -- "$2" < <(tail -n +1 -F --pid="$3" "$1" 2>/dev/null)
}

# xdotool search dies of an X error when a window goes away while it looks; look again then.
search() {
    local i out
    for i in 1 2 3 4 5; do
        if out=$(xdotool search --onlyvisible "$@" 2>"$work/search.err"); then
            echo "$out"
            return 0
        fi
        grep -q "X Error" "$work/search.err" || return 1
    done
    return 1
}
visible() { search --name "^$1\$"; }
not_visible() { ! visible "$1"; }

# "x y width height" of window $1, in X coordinates (y down).
window_geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}
# The same for the one visible window named $1.
geometry() {
    local id
    id=$(visible "$1" | head -n 1)
    [[ -n $id ]] || fail "no visible window named $1"
    window_geometry "$id"
}
