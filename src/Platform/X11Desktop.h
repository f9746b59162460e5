#pragma once

#include <QColor>
#include <QRect>
#include <QRegion>
#include <QtGlobal>

#include <optional>

// What our windows need of an X11 desktop beyond Qt: window-manager hints for floating panels,
// stacking next to another application's window, input shapes and reading the screen's pixels.
// Every call does nothing (or returns nothing) off X11, so callers need not check.
class X11Desktop {
public:
    static bool isAvailable();

    // Before a window is mapped: on every desktop, never in a task bar, pager or window list.
    // Window managers drop these states when a window is withdrawn, so call it before each show.
    static void markAsFloatingPanel(quintptr window);

    // The window is drawn, and takes pointer input, only inside `region` (device pixels, window
    // coordinates): an empty region hides it and lets every click through to what is below.
    static void setShape(quintptr window, const QRegion& region);

    // The top-level window holding `window` as the window manager knows it (its client window),
    // or the child of the root when no window manager runs. 0 when there is none.
    static quintptr topLevelOf(quintptr window);
    // Puts `window` below the top-level `sibling` in the stacking order. Under a window manager:
    // at the bottom of the window's layer (above ordinary windows for a stay-on-top window, below
    // docks); without one: just below `sibling`.
    static void stackBelow(quintptr window, quintptr sibling);

    // The mean colour of the screen along a ring `width` device pixels wide just outside `rect`
    // (device pixels, root coordinates), clipped to the screen.
    static std::optional<QColor> colourAround(const QRect& rect, int width);

    // The foreground colour a system tray host asks its icons to use (_NET_SYSTEM_TRAY_COLORS).
    static std::optional<QColor> systemTrayForeground();

    // What of `monitor` (X pixels) the desktop leaves to windows: the monitor without the
    // space its panels and docks reserve at its edges (_NET_WM_STRUT_PARTIAL, else
    // _NET_WM_STRUT, of every managed or top-level window), read now from the X server, so
    // that it holds from the first look and for each monitor on its own (the window manager's
    // _NET_WORKAREA is one rectangle for all of them). None without an X connection.
    static std::optional<QRect> workArea(const QRect& monitor);
};
