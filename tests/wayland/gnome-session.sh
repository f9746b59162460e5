# Sourced after wayland-session.sh: a headless GNOME desktop (gnome-shell 43 with a virtual
# monitor, software rendering) with the real ScreenCast portal, xdg-desktop-portal-gnome, whose
# "Screen Share" chooser (GTK 4) is answered through AT-SPI (gnome-chooser.py).
#
#   gnome_prerequisites     says why it cannot run here (empty: it can)
#   gnome_system_bus        a private system bus (gnome-shell asks it for logind and others)
#   gnome_bus               the session bus, with the services installed on the system
#   gnome_shell             gnome-shell --headless, one 1920x1080 virtual monitor; gnome_content moving
#                           content on it
#   gnome_portal            xdg-desktop-portal with the GNOME backend and the permission store
#   gnome_stop_shell        kills gnome-shell (it crashes on SIGTERM: SIGKILL reads as what it is)

wl_shell_pid=

gnome_prerequisites() {
    local missing=() tool
    [[ $(id -u) -eq 0 ]] || { echo "needs root to create the unprivileged test user"; return; }
    for tool in gnome-shell pipewire wireplumber dbus-daemon gst-launch-1.0 setpriv runuser; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    [[ -x /usr/libexec/xdg-desktop-portal-gnome ]] || missing+=(xdg-desktop-portal-gnome)
    [[ -x /usr/libexec/xdg-desktop-portal ]] || missing+=(xdg-desktop-portal)
    [[ -x /usr/libexec/at-spi-bus-launcher ]] || missing+=(at-spi2-core)
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
    gst-inspect-1.0 waylandsink >/dev/null 2>&1 || missing+=(waylandsink)
    [[ ${#missing[@]} -eq 0 ]] || echo "missing: ${missing[*]}"
}

gnome_bus_config() {
    # gnome_bus_config TYPE SOCKET [EXTRA]
    cat <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:path=$2</listen>
  ${3:-}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

gnome_system_bus() {
    gnome_bus_config system "$wl_dir/runtime/system-bus" >"$wl_dir/system-bus.conf"
    wayland_spawn system-bus dbus-daemon --nofork --nopidfile --config-file="$wl_dir/system-bus.conf"
    wl_env+=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$wl_dir/runtime/system-bus")
    wayland_wait_for test -S "$wl_dir/runtime/system-bus"
}

# The services installed on the system (the accessibility bus, the portal's backends) start on
# demand, as in a desktop session.
gnome_bus() {
    gnome_bus_config session "$wl_dir/runtime/bus" "<standard_session_servicedirs/>" >"$wl_dir/bus.conf"
    wayland_spawn dbus dbus-daemon --nofork --nopidfile --config-file="$wl_dir/bus.conf"
    wl_env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$wl_dir/runtime/bus")
    wayland_wait_for test -S "$wl_dir/runtime/bus"
}

gnome_shell() {
    local i
    for i in "${!wl_env[@]}"; do
        [[ ${wl_env[$i]} == XDG_CURRENT_DESKTOP=* ]] && wl_env[$i]=XDG_CURRENT_DESKTOP=GNOME
    done
    wl_env+=(LIBGL_ALWAYS_SOFTWARE=1 GSETTINGS_BACKEND=memory GTK_A11Y=atspi)
    wayland_spawn gnome-shell gnome-shell --headless --wayland --no-x11 \
        --virtual-monitor 1920x1080 --wayland-display=wayland-mivolt
    wl_shell_pid=$wl_last_pid
    wayland_wait_for test -S "$wl_dir/runtime/wayland-mivolt" || return 1
    wayland_wait_for wayland_has_name org.gnome.Mutter.ScreenCast || return 1
    wl_env+=(WAYLAND_DISPLAY=wayland-mivolt)
}

gnome_content() {
    # Moving content over the whole monitor (Mutter sends frames only when the screen changes).
    # waylandsink can lose a race with a compositor that has just started ("Window has no size
    # set") and end at once: it is then started again, three times at most.
    local try
    for try in 1 2 3; do
        wayland_spawn content gst-launch-1.0 -q videotestsrc pattern=ball is-live=true \
            ! video/x-raw,width=1920,height=1080,framerate=30/1 ! waylandsink fullscreen=true
        wl_content_pid=$wl_last_pid
        sleep 1
        kill -0 "$wl_content_pid" 2>/dev/null && return 0
        echo "the moving content ended at its start (try $try): $(tail -n 1 "$wl_dir/logs/content.log")" >&2
    done
    return 1
}

gnome_portal() {
    wayland_spawn permission-store /usr/libexec/xdg-permission-store --replace
    wl_portal_pids+=($wl_last_pid)
    wayland_spawn portal-gnome /usr/libexec/xdg-desktop-portal-gnome -r
    wl_portal_pids+=($wl_last_pid)
    gnome_wait_for_name org.freedesktop.impl.portal.desktop.gnome "$wl_last_pid" || return 1
    wayland_spawn portal /usr/libexec/xdg-desktop-portal -r
    wl_portal_pids+=($wl_last_pid)
    gnome_wait_for_name org.freedesktop.portal.Desktop "$wl_last_pid"
}

# Until the process takes its name on the bus, however long its start takes on a busy machine
# (GTK 4 on software rendering took over 10 s), or ends without it.
gnome_wait_for_name() {
    while ! wayland_has_name "$1" >/dev/null 2>&1; do
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
}

gnome_stop_shell() {
    kill -KILL "$wl_shell_pid" 2>/dev/null || true
    wait "$wl_shell_pid" 2>/dev/null || true
}
