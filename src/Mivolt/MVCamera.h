#pragma once

#include "Mivolt/MVDevice.h"

#include <QMetaType>

#include <optional>

// A camera of the live device list (MVSources).
class MVCamera : public MVDevice {
    Q_GADGET

public:
    using MVDevice::MVDevice;

    // The user-preferred camera when it is present, else the system default, else the first.
    static std::optional<MVCamera> preferred();
};
Q_DECLARE_METATYPE(MVCamera)
