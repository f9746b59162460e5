#include "BeepPlayer.h"

#include "Monotonic.h"
#include "RealtimePriority.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {
constexpr size_t chunkFrames = PulseStream::rate / 1000;
}

BeepPlayer::BeepPlayer(const std::string& sink)
    : stream_(PA_STREAM_PLAYBACK, sink, 0.02) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void BeepPlayer::stop() {
    thread_.request_stop();
    thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
}

void BeepPlayer::beepAt(double t) {
    std::lock_guard lock(mutex_);
    pending_.push_back(t);
}

void BeepPlayer::run(std::stop_token stop) {
    tryRealtimePriority();
    const long beepFrames = std::lround(length * PulseStream::rate);
    long position = -1; // within the beep being played, or -1 between beeps
    std::array<float, chunkFrames> chunk{};
    try {
        while (!stop.stop_requested()) {
            // The writes are paced by the server: what is written now plays after what is queued.
            const double chunkStart = Monotonic::now() + stream_.latency();
            {
                std::lock_guard lock(mutex_);
                for (size_t n = 0; n < chunk.size(); ++n) {
                    if (position < 0 && !pending_.empty() &&
                        chunkStart + double(n) / PulseStream::rate >= pending_.front()) {
                        pending_.pop_front();
                        position = 0;
                    }
                    chunk[n] = 0;
                    if (position >= 0) {
                        chunk[n] =
                            float(amplitude * std::sin(2 * std::numbers::pi * frequency *
                                                       double(position) / PulseStream::rate));
                        if (++position == beepFrames)
                            position = -1;
                    }
                }
            }
            stream_.write(chunk.data(), chunk.size());
        }
    } catch (...) {
        failure_ = std::current_exception();
    }
}
