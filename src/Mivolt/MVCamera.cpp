#include "Mivolt/MVCamera.h"

#include "Platform/UserDefaults.h"
#include "engine/devices/DeviceRegistry.h"

std::optional<MVCamera> MVCamera::preferred() {
    const DeviceRegistry& registry = DeviceRegistry::shared();
    const QString stored =
        UserDefaults::value(QStringLiteral("Mivolt/preferredCameraID")).toString();
    if (!stored.isEmpty())
        if (auto camera = registry.camera(stored))
            return camera;
    if (auto camera = registry.defaultCamera())
        return camera;
    auto all = registry.cameras();
    return all.empty() ? std::nullopt : std::optional<MVCamera>(all.front());
}
