#pragma once

#include <gst/gst.h>

// Stamps the buffers of an audio server's source (a GstAudioBaseSrc such as pulsesrc) with the
// capture time of their first sample.
//
// Re-timestamping alone stamps a buffer with the clock when the streaming thread read it, less
// its own length. When that thread runs late (a busy machine), segments wait in the source's ring
// buffer and the stamps come out late by the wait: 10 ms a segment, one-sided, and the stream's
// drift follower would then shift the audio after them. Here the wait is subtracted.
//
// Other sources (a test tone) keep their own timestamps.
void stampAudioCaptureTimes(GstElement* source);
