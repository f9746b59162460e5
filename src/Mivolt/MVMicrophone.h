#pragma once

#include "Mivolt/MVDevice.h"

#include <QMetaType>

#include <optional>

// A microphone of the live device list (MVSources).
class MVMicrophone : public MVDevice {
    Q_GADGET

public:
    using MVDevice::MVDevice;

    // The user-preferred microphone when it is present, else the system default, else the first.
    static std::optional<MVMicrophone> preferred();
};
Q_DECLARE_METATYPE(MVMicrophone)
