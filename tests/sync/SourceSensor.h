#pragma once

#include "PulseStream.h"

#include <exception>
#include <thread>
#include <vector>

// Records a PulseAudio source in half-millisecond reads, notes when each read arrived, and finds
// the onsets of beeps (a loud sample after at least 0.2 s of quiet, so that a beep broken by a
// stall of the player counts once).
class SourceSensor {
public:
    static constexpr float threshold = 0.25f;

    explicit SourceSensor(const std::string& source);
    // Stops recording and returns the onsets as monotonic times.
    std::vector<double> stop();

private:
    struct Read {
        long end; // samples read so far
        double arrived;
    };

    void run(std::stop_token stop);
    double captureTime(long sample) const;

    PulseStream stream_;
    std::vector<Read> reads_;
    std::vector<long> onsets_;
    std::exception_ptr failure_;
    std::jthread thread_;
};
