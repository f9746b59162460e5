#include "Mivolt/MVMicrophone.h"

#include "Platform/UserDefaults.h"
#include "engine/devices/DeviceRegistry.h"

std::optional<MVMicrophone> MVMicrophone::preferred() {
    const DeviceRegistry& registry = DeviceRegistry::shared();
    const QString stored =
        UserDefaults::value(QStringLiteral("Mivolt/preferredMicrophoneID")).toString();
    if (!stored.isEmpty())
        if (auto microphone = registry.microphone(stored))
            return microphone;
    if (auto microphone = registry.defaultMicrophone())
        return microphone;
    auto all = registry.microphones();
    return all.empty() ? std::nullopt : std::optional<MVMicrophone>(all.front());
}
