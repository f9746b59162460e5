#pragma once

#include "PulseStream.h"

#include <deque>
#include <exception>
#include <mutex>
#include <thread>

// Keeps a low-latency playback stream into a sink running (silence between beeps) and places
// each beep in it so that it is played at the moment asked for.
class BeepPlayer {
public:
    static constexpr double frequency = 1000;
    static constexpr double amplitude = 0.5;
    static constexpr double length = 0.05;

    explicit BeepPlayer(const std::string& sink);

    // Asks for a beep at monotonic time t; call it well ahead (more than the stream's latency).
    void beepAt(double t);
    // Stops playing; throws what went wrong while playing.
    void stop();

private:
    void run(std::stop_token stop);

    PulseStream stream_;
    std::mutex mutex_;
    std::deque<double> pending_;
    std::exception_ptr failure_;
    std::jthread thread_;
};
