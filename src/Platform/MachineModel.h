#pragma once

#include <QString>

#include <optional>

// The machine's model name: the device tree's "model" (ARM boards), else the firmware's DMI
// product name. Only ASCII text counts; control characters at either end (the device tree's
// terminating NUL, DMI's line feed) are dropped.
class MachineModel {
public:
    // None when neither source gives a usable name. `root` stands for "/" so tests can lay out
    // their own /proc and /sys.
    static std::optional<QString> read(const QString& root = QStringLiteral("/"));
    // The decoding rule applied to one source's bytes.
    static std::optional<QString> decode(const QByteArray& data);
};
