#pragma once

#include <glib-object.h>

// A live source of the screen that a ScreenCast portal shares (Wayland), as frames at a fixed rate
// on the recording's clock: the same stream as the X11 source (mivoltdisplaysrc) gives, so the
// display's conversion, encoder and timing need not know where the picture comes from.
//
// Inside, `pipewiresrc fd=FD path=NODE ! appsink` (a small pipeline of its own,
// PortalPipeWireStream) receives the PipeWire stream, which a compositor sends only when the
// picture changed. At each frame time of
// the recording (framerate from the caps, 30/1 unless asked otherwise) the newest picture goes
// out, stamped with that time; a static screen repeats the last picture without a copy. So the
// stream never stalls, and ends with its first frame after the recording's end like the others.
//
// When pipewiresrc ends with an error or EOS the element posts an ERROR of
// GST_RESOURCE_ERROR_NOT_FOUND and ends its stream with EOS, so what was recorded is closed
// cleanly. (A stream whose node goes away only pauses pipewiresrc: PortalDisplayCapture watches
// for that on a PipeWire connection of its own.)
//
// Properties: fd (the PipeWire remote of OpenPipeWireRemote; duplicated, the caller keeps it),
// path (the stream's node id), read-only dropped-frames (frame times missed because the
// streaming thread ran late), received-frames (pictures that came from PipeWire) and
// exclusion-possible (always false: a portal stream is the screen as the desktop shares it).
// Action signal push-frame, as on the X11 source: nothing to do, every frame time gets a frame.
//
// A LiveFrameSource; registerDisplayElements() registers it as "mivoltportalsrc".
GType portalDisplaySourceType();
