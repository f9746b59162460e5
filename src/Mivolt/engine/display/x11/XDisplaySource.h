#pragma once

#include <gst/gst.h>

// A live source of BGRx frames of a region of the X screen at a fixed rate (framerate from the
// caps, 30/1 unless asked otherwise), each stamped with its capture time on the pipeline clock.
// Frames are a few buffers of memory shared with the X server, which writes into each only what
// changed since it was last filled; a frame in which nothing changed reuses the last one's
// memory. The source waits (and misses frame times) while every frame is out downstream.
//
// Properties: display-name, x, y, width, height (device pixels; width/height 0 = to the edge
// of the screen), show-pointer, exclude-current-process (leave out every window of this
// process), and read-only exclusion-possible (false without Composite; known from READY),
// copied-frames (frames in which the screen changed, copied from the server), dropped-frames
// (frame times the capture missed because it ran late and a frame was lost: a frame time
// skipped because the picture did not change is not one), skip-unchanged (send frames only
// when the picture changed, and twice a second while it does not: a variable frame rate that
// lets the encoder idle on a static screen; default on; off, every frame time gets a frame).
// Read-only skipped-frames counts the frame times left out that way. The action signal
// push-frame sends the next frame even when nothing changed.
// When exclusion is asked for and not possible, one warning message per start says so; its
// details structure carries exclusion-possible = false (gst_message_parse_warning_details).
//
// A LiveFrameSource; registerDisplayElements() registers it as "mivoltdisplaysrc".
GType xDisplaySourceType();

// Asks the encoder behind `encoderInput` (a pad of raw frames) for a key frame every `interval`
// of frame time, `frame` being one frame time. An encoder counting frames puts key frames far
// apart where unchanged frames are skipped; fragments, which start at key frames, and what a
// killed recording loses go by these.
void forceKeyFramesEvery(GstPad* encoderInput, GstClockTime interval, GstClockTime frame);
