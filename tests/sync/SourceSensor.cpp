#include "SourceSensor.h"

#include "Monotonic.h"
#include "RealtimePriority.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {
constexpr size_t readFrames = PulseStream::rate / 2000;
constexpr long quietFrames = PulseStream::rate / 5;
constexpr double window = 0.25;
} // namespace

SourceSensor::SourceSensor(const std::string& source)
    : stream_(PA_STREAM_RECORD, source, 0.0005) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

std::vector<double> SourceSensor::stop() {
    thread_.request_stop();
    thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
    std::vector<double> times;
    for (long onset : onsets_)
        times.push_back(captureTime(onset));
    return times;
}

void SourceSensor::run(std::stop_token stop) {
    tryRealtimePriority();
    try {
        std::array<float, readFrames> samples{};
        long total = 0;
        long quiet = 0;
        while (!stop.stop_requested()) {
            stream_.read(samples.data(), samples.size());
            reads_.push_back({total + long(samples.size()), Monotonic::now()});
            for (float s : samples) {
                if (std::fabs(s) < threshold) {
                    ++quiet;
                } else {
                    if (quiet >= quietFrames)
                        onsets_.push_back(total);
                    quiet = 0;
                }
                ++total;
            }
        }
    } catch (...) {
        failure_ = std::current_exception();
    }
}

// A read that came late says little, one that came at once says when its samples were there:
// each read bounds the capture time of a nearby sample from above (the source runs at its
// nominal rate over a quarter second), and the tightest bound is taken.
double SourceSensor::captureTime(long sample) const {
    double best = std::numeric_limits<double>::infinity();
    const long reach = long(window * PulseStream::rate);
    const auto first = std::lower_bound(reads_.begin(), reads_.end(), sample - reach,
                                        [](const Read& r, long s) { return r.end < s; });
    for (auto r = first; r != reads_.end() && r->end < sample + reach; ++r)
        best = std::min(best, r->arrived - double(r->end - 1 - sample) / PulseStream::rate);
    return best;
}
