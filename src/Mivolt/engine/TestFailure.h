#pragma once

#include <QString>

#include <optional>

// The failure a test device is told to produce (env MIVOLT_TEST_FAILURE), read when a recorder
// is prepared: `prepare`, `start`, `stop`, `after:N` (the test camera breaks after N seconds of
// recording) or `vanish:N` (the test camera is unplugged after N seconds).
struct TestFailure {
    enum class Kind { prepare, start, stop, after, vanish };

    Kind kind = Kind::prepare;
    double seconds = 0;

    static std::optional<TestFailure> parse(const QString& text);
    static std::optional<TestFailure> fromEnvironment();
};
