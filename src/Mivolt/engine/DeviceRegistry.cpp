#include "engine/DeviceRegistry.h"

struct DeviceRegistry::Impl {};

DeviceRegistry& DeviceRegistry::shared()
{
    static DeviceRegistry* registry = new DeviceRegistry;
    return *registry;
}

DeviceRegistry::DeviceRegistry() : impl_(std::make_unique<Impl>()) {}
DeviceRegistry::~DeviceRegistry() = default;
std::vector<MVCamera> DeviceRegistry::cameras(bool) const { return {}; }
std::vector<MVMicrophone> DeviceRegistry::microphones() const { return {}; }
std::optional<MVCamera> DeviceRegistry::camera(const QString&) const { return std::nullopt; }
std::optional<MVMicrophone> DeviceRegistry::microphone(const QString&) const { return std::nullopt; }
std::optional<MVCamera> DeviceRegistry::defaultCamera() const { return std::nullopt; }
std::optional<MVMicrophone> DeviceRegistry::defaultMicrophone() const { return std::nullopt; }
ElementHandle DeviceRegistry::createCameraSource(const QString&) const { return {}; }
ElementHandle DeviceRegistry::createMicrophoneSource(const QString&) const { return {}; }
bool DeviceRegistry::isTestDevice(const QString&) const { return false; }
void DeviceRegistry::removeTestDevice(const QString&) {}
