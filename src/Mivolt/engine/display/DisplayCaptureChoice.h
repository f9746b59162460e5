#pragma once

// The rules that tell an X11 session from a Wayland one, for the display capture, the
// permissions and the displays' availability: kept together so that they cannot disagree.
namespace DisplayCaptureChoice {

// The display is captured through the desktop's ScreenCast portal and PipeWire
// (PortalDisplayCapture), not by our own xcb source (XDisplayCapture): a Wayland session is one
// with WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland, also when this process itself talks to
// XWayland (QT_QPA_PLATFORM=xcb): XWayland shows only its own windows, and the screen there is
// black.
bool usesPortal();

// There is no X screen to record or read input events from: Qt talks to a Wayland compositor,
// or only a Wayland display is given (no DISPLAY).
bool hasNoXScreen();

// Qt itself talks to a Wayland compositor (its platform plugin is a Wayland one).
bool qtTalksWayland();

} // namespace DisplayCaptureChoice
