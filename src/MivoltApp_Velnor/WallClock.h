#pragma once

#include <QDateTime>

#include <functional>

// The wall clock the recording model reads (local time). Tests replace it to step time.
class WallClock {
public:
    using Source = std::function<QDateTime()>;

    static QDateTime now();
    // Replaces the system clock; empty restores it. Main thread only.
    static void set(Source source);
};
