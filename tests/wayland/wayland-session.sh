# Sourced by the Wayland tests: a headless Wayland desktop with the ScreenCast portal, all from
# Debian 12 packages, run by an unprivileged user (sway and the portal refuse root).
#
#   wayland_prerequisites         says why the stack cannot run here (empty: it can)
#   wayland_user                  creates the test user (once) and a private folder for it
#   wayland_bus [SERVICE_DIR]     a private session bus (only the services started here)
#   wayland_pipewire              pipewire and wireplumber on it
#   wayland_sway                  sway, headless with pixman, one output of 1280x720 at 60 Hz,
#                                 XWayland, and a window with moving content; the lines of
#                                 $wl_sway_config go into its configuration too
#   wayland_portal                xdg-desktop-portal-wlr (built by build-xdpw.sh) and
#                                 xdg-desktop-portal, with a chooser that answers by itself
#   wayland_run CMD...            runs CMD as the test user in the session's environment
#   wayland_stop_portal / wayland_stop_sway   stop one part, by PID
#   wayland_cleanup               stops everything started here, by PID (also on exit)
#
# The chooser answers what "$wl_dir/chooser-answer" holds: an output name, or "deny" (it exits
# 1, which the portal takes as a cancelled selection); each call is logged to
# "$wl_dir/chooser.log".

wl_user=${MIVOLT_WAYLAND_USER:-mivolt-wayland}
wl_pids=()
wl_portal_pids=()
wl_sway_pid=
wl_dir=
wl_sway_config=
wl_xdpw=${MIVOLT_XDPW:-}

wayland_prerequisites() {
    local missing=() tool
    [[ $(id -u) -eq 0 ]] || { echo "needs root to create the unprivileged test user"; return; }
    for tool in sway Xwayland pipewire wireplumber dbus-daemon swaymsg gst-launch-1.0 setpriv \
        runuser useradd; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    [[ -x /usr/libexec/xdg-desktop-portal ]] || missing+=(xdg-desktop-portal)
    [[ -x /usr/libexec/xdg-permission-store ]] || missing+=(xdg-permission-store)
    gst-inspect-1.0 pipewiresrc >/dev/null 2>&1 || missing+=(gstreamer1.0-pipewire)
    gst-inspect-1.0 waylandsink >/dev/null 2>&1 || missing+=(waylandsink)
    [[ ${#missing[@]} -eq 0 ]] || echo "missing: ${missing[*]}"
}

wayland_cleanup() {
    local pid
    pid=$(wayland_xwayland_pid)
    [[ -z $pid ]] || wl_pids+=("$pid")
    for pid in "${wl_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${wl_pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    wl_pids=()
    if [[ -n $wl_dir && ${MIVOLT_WAYLAND_KEEP:-0} != 1 ]]; then rm -rf "$wl_dir"; fi
}
trap wayland_cleanup EXIT

# A test's verdicts: skip (exit 77, what ctest counts as skipped), fail with the tails of the
# session's logs, or check WHAT COMMAND... (ok, or fail saying WHAT).
skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$wl_dir"/logs/*; do
        [[ -f $log ]] || continue
        echo "--- $(basename "$log")" >&2
        tail -n 20 "$log" >&2
    done
    exit 1
}
check() {
    local what=$1
    shift
    "$@" || fail "$what"
    echo "ok: $what"
}

# Runs "$@" until it succeeds, for at most ~10 s.
wayland_wait_for() {
    local i
    for i in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

wayland_user() {
    id "$wl_user" >/dev/null 2>&1 ||
        useradd --system --create-home --home-dir "/var/lib/$wl_user" --shell /usr/sbin/nologin \
            "$wl_user"
    wl_dir=$(mktemp -d "${TMPDIR:-/tmp}/mivolt-wayland.XXXXXX")
    chmod 755 "$wl_dir"
    mkdir -p "$wl_dir/runtime" "$wl_dir/home/.config" "$wl_dir/logs"
    chown -R "$wl_user:" "$wl_dir/runtime" "$wl_dir/home"
    chmod 700 "$wl_dir/runtime"
    chmod 777 "$wl_dir/logs"
    echo HEADLESS-1 >"$wl_dir/chooser-answer"
    : >"$wl_dir/chooser.log"
    chmod 666 "$wl_dir/chooser.log"
    wl_env=(HOME="$wl_dir/home" XDG_RUNTIME_DIR="$wl_dir/runtime" XDG_CONFIG_HOME="$wl_dir/home/.config"
        XDG_DATA_HOME="$wl_dir/home/.local/share" XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
        PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TMPDIR="$wl_dir/home")
}

# Starts "$@" as the test user in the background, its output in logs/NAME.log.
wayland_spawn() {
    local name=$1
    shift
    setpriv --reuid="$wl_user" --regid="$wl_user" --init-groups \
        env -i "${wl_env[@]}" "$@" >"$wl_dir/logs/$name.log" 2>&1 &
    wl_pids+=($!)
    wl_last_pid=$!
}

wayland_run() {
    runuser -u "$wl_user" -- env -i "${wl_env[@]}" "$@"
}

wayland_bus() {
    local services=${1:-$wl_dir/services}
    mkdir -p "$services"
    cat >"$wl_dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$wl_dir/runtime/bus</listen>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    wayland_spawn dbus dbus-daemon --nofork --nopidfile --config-file="$wl_dir/bus.conf"
    wl_env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$wl_dir/runtime/bus")
    wayland_wait_for test -S "$wl_dir/runtime/bus" || { cat "$wl_dir/logs/dbus.log" >&2; return 1; }
}

wayland_pipewire() {
    wayland_spawn pipewire pipewire
    wayland_wait_for test -S "$wl_dir/runtime/pipewire-0" || {
        cat "$wl_dir/logs/pipewire.log" >&2
        return 1
    }
    wayland_spawn wireplumber wireplumber
}

wayland_sway() {
    # The environment sway gives its clients (the Wayland and the X display) goes to a file for
    # the tests.
    cat >"$wl_dir/sway.conf" <<EOF
output * mode 1280x720@60Hz position 0 0
default_border none
xwayland enable
${wl_sway_config:-}
exec env > $wl_dir/home/sway-env
EOF
    rm -f "$wl_dir/home/sway-env"
    wayland_spawn sway env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway --config "$wl_dir/sway.conf"
    wl_sway_pid=$wl_last_pid
    wayland_wait_for grep -q '^WAYLAND_DISPLAY=' "$wl_dir/home/sway-env" || {
        cat "$wl_dir/logs/sway.log" >&2
        return 1
    }
    local line
    for line in $(grep -E '^(WAYLAND_DISPLAY|DISPLAY|SWAYSOCK)=' "$wl_dir/home/sway-env"); do
        wl_env+=("$line")
    done
    # Moving content on the whole output: the only window, so sway gives it all.
    wayland_spawn content gst-launch-1.0 -q videotestsrc pattern=ball is-live=true \
        ! video/x-raw,width=1280,height=720,framerate=30/1 ! waylandsink
}

wayland_portal() {
    [[ -x $wl_xdpw ]] || { echo "xdg-desktop-portal-wlr was not built (MIVOLT_XDPW)" >&2; return 1; }
    mkdir -p "$wl_dir/portals"
    cat >"$wl_dir/portals/wlr.portal" <<EOF
[portal]
DBusName=org.freedesktop.impl.portal.desktop.wlr
Interfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.ScreenCast;
UseIn=wlroots;sway;Wayfire;river;phosh;Hyprland;
EOF
    cat >"$wl_dir/chooser" <<EOF
#!/bin/sh
echo "chooser called" >> $wl_dir/chooser.log
answer=\$(cat $wl_dir/chooser-answer)
[ "\$answer" = deny ] && exit 1
echo "\$answer"
EOF
    chmod 755 "$wl_dir/chooser"
    cat >"$wl_dir/xdpw.conf" <<EOF
[screencast]
chooser_type=simple
chooser_cmd=$wl_dir/chooser
max_fps=30
EOF
    wayland_spawn permission-store /usr/libexec/xdg-permission-store --replace
    wl_portal_pids+=($wl_last_pid)
    wayland_spawn xdpw "$wl_xdpw" --config="$wl_dir/xdpw.conf" --loglevel=INFO
    wl_portal_pids+=($wl_last_pid)
    wayland_wait_for_name org.freedesktop.impl.portal.desktop.wlr "$wl_last_pid" || {
        cat "$wl_dir/logs/xdpw.log" >&2
        return 1
    }
    wayland_spawn portal env XDG_DESKTOP_PORTAL_DIR="$wl_dir/portals" /usr/libexec/xdg-desktop-portal -r
    wl_portal_pids+=($wl_last_pid)
    wayland_wait_for_name org.freedesktop.portal.Desktop "$wl_last_pid" || {
        cat "$wl_dir/logs/portal.log" >&2
        return 1
    }
}

# Waits until NAME is owned on the session's bus, or until the process PID that is to take it
# ends. A service that is slow to start on a busy machine (the portal waits for its backends, a
# cold start reads everything from disk) is waited for; the limit, 120 s, stands only for a
# service that hangs, and says so.
wayland_wait_for_name() {
    local name=$1 pid=$2 waiter ended status
    wayland_run gdbus wait --session --timeout 120 "$name" >"$wl_dir/logs/wait-$name.log" 2>&1 &
    waiter=$!
    wait -n -p ended "$waiter" "$pid"
    status=$?
    if [[ $ended == "$waiter" ]]; then
        ((status == 0)) && return 0
        echo "$name was not owned within 120 s: $(cat "$wl_dir/logs/wait-$name.log")" >&2
        return 1
    fi
    kill "$waiter" 2>/dev/null
    wait "$waiter" 2>/dev/null
    echo "the process that was to own $name ended (status $status)" >&2
    return 1
}

wayland_has_name() {
    wayland_run dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetNameOwner "string:$1"
}

wayland_stop_pid() {
    local pid=$1 i
    kill "$pid" 2>/dev/null || return 0
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
}

wayland_stop_portal() {
    local pid
    for pid in "${wl_portal_pids[@]}"; do wayland_stop_pid "$pid"; done
    wl_portal_pids=()
}

wayland_stop_sway() {
    local xwayland
    xwayland=$(wayland_xwayland_pid)
    wayland_stop_pid "$wl_sway_pid"
    [[ -z $xwayland ]] || wayland_stop_pid "$xwayland"
}

# sway starts XWayland detached from itself (it is nobody's child): its PID is the one in the
# lock file of our session's X display, which it may outlive.
wayland_xwayland_pid() {
    local display pid
    display=$(printf '%s\n' "${wl_env[@]}" | sed -n 's/^DISPLAY=://p')
    [[ -n $display && -r /tmp/.X$display-lock ]] || return 0
    pid=$(tr -dc 0-9 </tmp/.X$display-lock)
    [[ -n $pid && $(stat -c %U "/proc/$pid" 2>/dev/null) == "$wl_user" ]] || return 0
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == Xwayland ]] || return 0
    echo "$pid"
}

wayland_chooser_calls() {
    grep -c 'chooser called' "$wl_dir/chooser.log" || true
}
