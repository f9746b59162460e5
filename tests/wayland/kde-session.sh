# Sourced after wayland-session.sh and gnome-session.sh (for the buses): a headless KDE Plasma
# compositor (kwin_wayland --virtual) with xdg-desktop-portal-kde, whose chooser is on the
# accessibility bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#
#   kde_prerequisites    says why it cannot run here (empty: it can)
#   kde_kwin             kwin_wayland, headless, 1920x1080, and moving content on it. Its binary
#                        carries cap_sys_resource, which a container may not grant: a copy
#                        (whose name still ends in kwin_wayland) runs without it
#   kde_portal           xdg-desktop-portal with the KDE backend and the permission store

kde_backend=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde

kde_prerequisites() {
    local missing=() tool
    [[ $(id -u) -eq 0 ]] || { echo "needs root to create the unprivileged test user"; return; }
    for tool in kwin_wayland pipewire wireplumber dbus-daemon gst-launch-1.0; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    [[ -x $kde_backend ]] || missing+=(xdg-desktop-portal-kde)
    [[ -x /usr/libexec/xdg-desktop-portal ]] || missing+=(xdg-desktop-portal)
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
    [[ ${#missing[@]} -eq 0 ]] || echo "missing: ${missing[*]}"
}

kde_kwin() {
    local i
    for i in "${!wl_env[@]}"; do
        [[ ${wl_env[$i]} == XDG_CURRENT_DESKTOP=* ]] && wl_env[$i]=XDG_CURRENT_DESKTOP=KDE
    done
    cp "$(command -v kwin_wayland)" "$wl_dir/app/mivolt-kwin_wayland"
    chmod a+rx "$wl_dir/app/mivolt-kwin_wayland"
    wayland_spawn kwin env KWIN_COMPOSE=Q "$wl_dir/app/mivolt-kwin_wayland" --virtual --width 1920 \
        --height 1080 --no-lockscreen --no-global-shortcuts --socket wayland-kde
    wl_shell_pid=$wl_last_pid
    wayland_wait_for test -S "$wl_dir/runtime/wayland-kde" || return 1
    wl_env+=(WAYLAND_DISPLAY=wayland-kde QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
    wayland_spawn content gst-launch-1.0 -q videotestsrc pattern=ball is-live=true \
        ! video/x-raw,width=1920,height=1080,framerate=30/1 ! waylandsink fullscreen=true
}

kde_portal() {
    wayland_spawn permission-store /usr/libexec/xdg-permission-store --replace
    wl_portal_pids+=($wl_last_pid)
    wayland_spawn portal-kde env QT_QPA_PLATFORM=wayland "$kde_backend"
    wl_portal_pids+=($wl_last_pid)
    wayland_wait_for wayland_has_name org.freedesktop.impl.portal.desktop.kde || return 1
    wayland_spawn portal /usr/libexec/xdg-desktop-portal -r
    wl_portal_pids+=($wl_last_pid)
    wayland_wait_for wayland_has_name org.freedesktop.portal.Desktop
}
