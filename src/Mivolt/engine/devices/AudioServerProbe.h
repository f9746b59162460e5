#pragma once

#include <chrono>

// Whether the audio server the microphones are recorded from answers: a libpulse connection
// that completes its handshake with the server (PulseAudio, or PipeWire's pipewire-pulse, which
// desktops with PipeWire run) within a deadline. The server is found as the recording finds it
// (PULSE_SERVER, client.conf, the user's runtime directory); nothing is spawned.
//
// A GStreamer device provider is no such answer: the PipeWire one reports itself started when no
// daemon runs at all.
class AudioServerProbe {
public:
    // Blocks for up to `deadline` (a local server answers within milliseconds; the deadline only
    // bounds one that hangs). Any thread.
    static bool answers(std::chrono::milliseconds deadline);
};
