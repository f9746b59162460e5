#pragma once

#include <pulse/simple.h>

#include <memory>
#include <string>

// A mono 48 kHz float stream on the PulseAudio server of the environment, with small buffers
// so that what is written or read is close to what the device plays or hears.
class PulseStream {
public:
    static constexpr int rate = 48000;

    PulseStream(pa_stream_direction_t direction, const std::string& device, double bufferSeconds);

    void write(const float* samples, size_t count);
    void read(float* samples, size_t count);
    // How long until a sample written now is played, or since a sample read now was captured.
    double latency();

private:
    std::unique_ptr<pa_simple, decltype(&pa_simple_free)> stream_;
};
