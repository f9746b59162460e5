#pragma once

#include <QString>

// Whether a source can be recorded now, with a short text saying why not.
struct MVAvailability {
    enum class Kind { available, unavailable, disconnected };

    Kind kind = Kind::available;
    QString status; // shown to the user when not available, e.g. "In use by another application"

    static MVAvailability available() { return {}; }
    bool isAvailable() const { return kind == Kind::available; }
    bool operator==(const MVAvailability&) const = default;
};
