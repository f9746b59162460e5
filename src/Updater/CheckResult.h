#pragma once

#include "Updater/UpdateItem.h"

#include <QString>

namespace Updates {

// How one check for updates ended.
struct CheckResult {
    enum class Kind { upToDate, updateFound, failed };

    Kind kind = Kind::failed;
    // Set when kind is updateFound.
    UpdateItem item;
    // The user-facing reason when kind is failed.
    QString error;

    static CheckResult upToDate() { return {Kind::upToDate, {}, {}}; }
    static CheckResult found(UpdateItem item) { return {Kind::updateFound, std::move(item), {}}; }
    static CheckResult failure(QString error) { return {Kind::failed, {}, std::move(error)}; }
};

} // namespace Updates
