#pragma once

#include <cstdint>

// Conversions between nanoseconds and the ticks of an MP4 timescale, rounded to the nearest tick.
// Always from absolute times, so that durations taken as differences never drift.
class Mp4Ticks {
public:
    static uint64_t fromNs(int64_t ns, uint32_t timescale) {
        return rescale(uint64_t(ns), 1'000'000'000, timescale);
    }
    // value * to / from, rounded, without overflow for any MP4 time and timescale.
    static uint64_t rescale(uint64_t value, uint64_t from, uint64_t to) {
        const uint64_t whole = value / from;
        const uint64_t rest = value % from;
        return whole * to + (rest * to + from / 2) / from;
    }
};
