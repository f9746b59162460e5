#pragma once

// How the display is captured in this session: on X11 by our own xcb source (XDisplaySource), on
// a Wayland session through the desktop's ScreenCast portal and PipeWire (PortalDisplaySource).
// A Wayland session is one with WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland, also when this
// process itself talks to XWayland (QT_QPA_PLATFORM=xcb): XWayland shows only its own windows,
// and the screen there is black.
namespace DisplayCaptureChoice {

bool usesPortal();

} // namespace DisplayCaptureChoice
