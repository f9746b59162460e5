#include "engine/devices/DeviceRegistry.h"

#include "engine/gst/Logging.h"
#include "engine/testing/TestDevices.h"
#include "engine/testing/TestEnvironment.h"

#include "Mivolt/MVError.h"
#include "engine/gst/BusWatch.h"

#include <QFile>
#include <QtGlobal>

#include <unistd.h>

#include <cerrno>

#include <algorithm>

namespace {

using DeviceHandle = GstHandle<GstDevice>;

const QString testCameraId = TestDevices::cameraId();
const QString testMicrophoneId = TestDevices::microphoneId();

struct Entry {
    QString id;
    QString name;
    MVAvailability availability;
    DeviceHandle device; // null for test devices
    bool isDefault = false;
    bool isDeskView = false;
};

QString propertyString(const GstStructure* s, const char* field) {
    const gchar* v = s ? gst_structure_get_string(s, field) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// The device's own structure of properties (device.path, device.class, is-default, ...).
std::unique_ptr<GstStructure, decltype(&gst_structure_free)> deviceProperties(GstDevice* device) {
    return {gst_device_get_properties(device), &gst_structure_free};
}

QString objectStringProperty(GstDevice* device, const char* name) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), name))
        return {};
    gchar* value = nullptr;
    g_object_get(device, name, &value, nullptr);
    std::unique_ptr<gchar, GFreeDeleter> owned(value);
    return value ? QString::fromUtf8(value) : QString();
}

// The node a V4L2 camera is opened through, if the provider says.
QString videoDevicePath(const GstStructure* props) {
    for (const char* field : {"api.v4l2.path", "device.path"}) {
        QString path = propertyString(props, field);
        if (path.startsWith(QLatin1String("/dev/")))
            return path;
    }
    return {};
}

// Stable while the device is plugged in: the audio server's source name, the camera's device
// node, else what the provider calls it.
QString deviceId(GstDevice* device, const GstStructure* props) {
    if (QString name = objectStringProperty(device, "internal-name"); !name.isEmpty())
        return name;
    if (QString path = videoDevicePath(props); !path.isEmpty())
        return path;
    for (const char* field : {"node.name", "object.path", "device.bus_path"})
        if (QString v = propertyString(props, field); !v.isEmpty())
            return v;
    std::unique_ptr<gchar, GFreeDeleter> name(gst_device_get_display_name(device));
    return QString::fromUtf8(name.get());
}

// Audio sources that only mirror what a sink plays are no microphones.
// A PipeWire video node with no device behind it (a shared screen, another program's stream, a
// test pattern) is no camera: recording it as one would record that stream.
bool isVideoStream(const GstStructure* props) {
    return props && gst_structure_has_name(props, "pipewire-proplist") &&
           !gst_structure_has_field(props, "device.api");
}

bool isSinkMonitor(const QString& id, const GstStructure* props) {
    return propertyString(props, "device.class") == QLatin1String("monitor") ||
           propertyString(props, "media.class") == QLatin1String("Audio/Sink") ||
           id.endsWith(QLatin1String(".monitor"));
}

MVAvailability cameraAvailability(const GstStructure* props) {
    const QString path = videoDevicePath(props);
    if (path.isEmpty() || ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
        return MVAvailability::available();
    if (errno == EACCES || errno == EPERM)
        return {MVAvailability::Kind::unavailable,
                DeviceRegistry::tr("No permission to use this camera")};
    return {MVAvailability::Kind::disconnected, DeviceRegistry::tr("Not connected")};
}

bool boolField(const GstStructure* props, const char* field) {
    gboolean value = FALSE;
    return props && gst_structure_get_boolean(props, field, &value) && value;
}

} // namespace

struct DeviceRegistry::Impl {
    DeviceRegistry* q = nullptr;
    GstHandle<GstDeviceMonitor> monitor;
    std::unique_ptr<BusWatch> watch;
    std::vector<Entry> cameras;
    std::vector<Entry> microphones;
    bool testDevices = false;
    bool audioServerReachable = false;

    void start() {
        testDevices = TestEnvironment::testDevices();
        openMonitor();
        if (testDevices)
            addTestDevices();
    }

    // Appends each test device that is not in its list; returns whether one was.
    bool addTestDevices() {
        bool added = false;
        if (!find(cameras, testCameraId)) {
            cameras.push_back({testCameraId,
                               TestDevices::cameraName(),
                               MVAvailability::available(),
                               {},
                               false,
                               false});
            added = true;
        }
        if (!find(microphones, testMicrophoneId)) {
            microphones.push_back({testMicrophoneId,
                                   TestDevices::microphoneName(),
                                   MVAvailability::available(),
                                   {},
                                   false,
                                   false});
            added = true;
        }
        return added;
    }

    // A fresh monitor; the devices it lists join the lists (without signalling).
    void openMonitor() {
        watch.reset();
        if (monitor)
            gst_device_monitor_stop(monitor.get());
        monitor = GstHandle<GstDeviceMonitor>::adopt(
            GST_DEVICE_MONITOR(gst_object_ref_sink(gst_device_monitor_new())));
        gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
        gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
        BusHandle bus = BusHandle::adopt(gst_device_monitor_get_bus(monitor.get()));
        watch = std::make_unique<BusWatch>(bus.get(), [this](GstMessage* m) { onMessage(m); });
        // Connects to the audio server and lists the present devices: quick, and rare.
        if (!gst_device_monitor_start(monitor.get()))
            qCWarning(lcDevices,
                      "the device monitor could not start; no cameras or microphones are listed");
        GList* devices = gst_device_monitor_get_devices(monitor.get());
        for (GList* d = devices; d; d = d->next)
            add(GST_DEVICE(d->data), false);
        g_list_free_full(devices, gst_object_unref);
        audioServerReachable = false;
        for (const char* name : {"pulsedeviceprovider", "pipewiredeviceprovider"}) {
            GstHandle<GstDeviceProvider> provider =
                GstHandle<GstDeviceProvider>::adopt(gst_device_provider_factory_get_by_name(name));
            audioServerReachable = audioServerReachable ||
                                   (provider && gst_device_provider_is_started(provider.get()));
        }
    }

    void rescan() {
        const auto oldCameras = std::move(cameras);
        const auto oldMicrophones = std::move(microphones);
        cameras.clear();
        microphones.clear();
        for (const auto* old : {&oldCameras, &oldMicrophones})
            for (const Entry& e : *old)
                if (!e.device)
                    (old == &oldCameras ? cameras : microphones).push_back(e);
        openMonitor();
        for (const auto* old : {&oldCameras, &oldMicrophones})
            for (const Entry& e : *old)
                if (!find(old == &oldCameras ? cameras : microphones, e.id))
                    emit q->deviceRemoved(e.id);
        emit q->camerasChanged();
        emit q->microphonesChanged();
    }

    void onMessage(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED: {
            GstDevice* device = nullptr;
            gst_message_parse_device_added(message, &device);
            DeviceHandle owned = DeviceHandle::adopt(device);
            add(device, true);
            break;
        }
        case GST_MESSAGE_DEVICE_REMOVED: {
            GstDevice* device = nullptr;
            gst_message_parse_device_removed(message, &device);
            DeviceHandle owned = DeviceHandle::adopt(device);
            remove(device);
            break;
        }
        case GST_MESSAGE_DEVICE_CHANGED: {
            GstDevice* device = nullptr;
            GstDevice* previous = nullptr;
            gst_message_parse_device_changed(message, &device, &previous);
            DeviceHandle owned = DeviceHandle::adopt(device);
            DeviceHandle ownedPrevious = DeviceHandle::adopt(previous);
            replace(previous, device);
            break;
        }
        default:
            break;
        }
    }

    std::optional<Entry> entryFor(GstDevice* device) const {
        auto props = deviceProperties(device);
        Entry e;
        e.id = deviceId(device, props.get());
        std::unique_ptr<gchar, GFreeDeleter> name(gst_device_get_display_name(device));
        e.name = QString::fromUtf8(name.get());
        e.device = DeviceHandle::borrow(device);
        e.isDefault = boolField(props.get(), "is-default");
        if (gst_device_has_classes(device, "Video/Source")) {
            if (isVideoStream(props.get()))
                return std::nullopt;
            e.availability = cameraAvailability(props.get());
            return e;
        }
        if (gst_device_has_classes(device, "Audio/Source") && !isSinkMonitor(e.id, props.get()))
            return e;
        return std::nullopt;
    }

    std::vector<Entry>& listFor(GstDevice* device) {
        return gst_device_has_classes(device, "Video/Source") ? cameras : microphones;
    }

    void notify(const std::vector<Entry>& list) {
        if (&list == &cameras)
            emit q->camerasChanged();
        else
            emit q->microphonesChanged();
    }

    // Keeps the list in arrival order; a device announced again replaces its entry.
    void add(GstDevice* device, bool announce) {
        auto entry = entryFor(device);
        if (!entry)
            return;
        auto& list = listFor(device);
        if (entry->isDefault)
            for (Entry& e : list)
                e.isDefault = false;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const Entry& e) { return e.id == entry->id; });
        if (it != list.end())
            *it = std::move(*entry);
        else if (testDevices && !list.empty() && !list.back().device)
            list.insert(list.end() - 1, std::move(*entry)); // the test device stays last
        else
            list.push_back(std::move(*entry));
        if (announce)
            notify(list);
    }

    void remove(GstDevice* device) {
        auto props = deviceProperties(device);
        const QString id = deviceId(device, props.get());
        for (auto* list : {&cameras, &microphones}) {
            auto it = std::find_if(list->begin(), list->end(),
                                   [&](const Entry& e) { return e.device.get() == device; });
            if (it == list->end()) // announced by another object of the provider
                it = std::find_if(list->begin(), list->end(),
                                  [&](const Entry& e) { return e.device && e.id == id; });
            if (it == list->end())
                continue;
            const QString removed = it->id;
            list->erase(it);
            emit q->deviceRemoved(removed);
            notify(*list);
            return;
        }
    }

    void replace(GstDevice* previous, GstDevice* device) {
        auto& list = listFor(device);
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const Entry& e) { return e.device.get() == previous; });
        auto entry = entryFor(device);
        if (it == list.end() || !entry) {
            if (it != list.end())
                remove(previous);
            else if (entry)
                add(device, true);
            return;
        }
        if (entry->isDefault)
            for (Entry& e : list)
                e.isDefault = false;
        *it = std::move(*entry);
        notify(list);
    }

    const Entry* find(const std::vector<Entry>& list, const QString& id) const {
        auto it =
            std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.id == id; });
        return it == list.end() ? nullptr : &*it;
    }

    ElementHandle createElement(const std::vector<Entry>& list, const QString& id,
                                bool camera) const {
        const Entry* e = find(list, id);
        if (!e)
            throw MVError(
                MVError::Code::sourceNotFound,
                camera ? tr("The camera is not connected.")
                       : tr("The microphone is not connected."),
                QStringLiteral("no %1 with id \"%2\"").arg(camera ? "camera" : "microphone", id));
        if (!e->device)
            return camera ? TestDevices::createCameraSource()
                          : TestDevices::createMicrophoneSource();
        GstElement* element = gst_device_create_element(e->device.get(), nullptr);
        if (!element)
            throw MVError(MVError::Code::deviceFailed,
                          camera ? tr("The camera could not be opened.")
                                 : tr("The microphone could not be opened."),
                          QStringLiteral("gst_device_create_element failed for \"%1\"").arg(id));
        return ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(element)));
    }

    static QString tr(const char* text) { return DeviceRegistry::tr(text); }
};

namespace {

template <typename T>
std::vector<T> devices(const std::vector<Entry>& list, bool includeDeskView = true) {
    std::vector<T> out;
    for (const Entry& e : list)
        if (includeDeskView || !e.isDeskView)
            out.emplace_back(e.id, e.name, e.availability);
    return out;
}

template <typename T> std::optional<T> device(const Entry* e) {
    if (!e)
        return std::nullopt;
    return T(e->id, e->name, e->availability);
}

} // namespace

DeviceRegistry& DeviceRegistry::shared() {
    // Process-wide and never destroyed: devices are watched for the life of the process.
    static DeviceRegistry* registry = new DeviceRegistry;
    return *registry;
}

DeviceRegistry::DeviceRegistry()
    : impl_(std::make_unique<Impl>()) {
    gst_init(nullptr, nullptr);
    impl_->q = this;
    impl_->start();
}

DeviceRegistry::~DeviceRegistry() {
    if (impl_->monitor)
        gst_device_monitor_stop(impl_->monitor.get());
}

std::vector<MVCamera> DeviceRegistry::cameras(bool includeDeskView) const {
    return devices<MVCamera>(impl_->cameras, includeDeskView);
}

std::vector<MVMicrophone> DeviceRegistry::microphones() const {
    return devices<MVMicrophone>(impl_->microphones);
}

std::optional<MVCamera> DeviceRegistry::camera(const QString& id) const {
    return device<MVCamera>(impl_->find(impl_->cameras, id));
}

std::optional<MVMicrophone> DeviceRegistry::microphone(const QString& id) const {
    return device<MVMicrophone>(impl_->find(impl_->microphones, id));
}

std::optional<MVCamera> DeviceRegistry::defaultCamera() const {
    for (const Entry& e : impl_->cameras)
        if (e.isDefault)
            return device<MVCamera>(&e);
    return impl_->cameras.empty() ? std::nullopt : device<MVCamera>(&impl_->cameras.front());
}

std::optional<MVMicrophone> DeviceRegistry::defaultMicrophone() const {
    for (const Entry& e : impl_->microphones)
        if (e.isDefault)
            return device<MVMicrophone>(&e);
    return std::nullopt;
}

ElementHandle DeviceRegistry::createCameraSource(const QString& id) const {
    return impl_->createElement(impl_->cameras, id, true);
}

ElementHandle DeviceRegistry::createMicrophoneSource(const QString& id) const {
    return impl_->createElement(impl_->microphones, id, false);
}

bool DeviceRegistry::isAudioServerReachable() const {
    return impl_->audioServerReachable;
}

void DeviceRegistry::rescan() {
    impl_->rescan();
}

bool DeviceRegistry::isTestDevice(const QString& id) const {
    for (const auto* list : {&impl_->cameras, &impl_->microphones})
        if (const Entry* e = impl_->find(*list, id))
            return !e->device;
    return false;
}

void DeviceRegistry::removeTestDevice(const QString& id) {
    for (auto* list : {&impl_->cameras, &impl_->microphones}) {
        auto it = std::find_if(list->begin(), list->end(),
                               [&](const Entry& e) { return e.id == id && !e.device; });
        if (it == list->end())
            continue;
        list->erase(it);
        emit deviceRemoved(id);
        impl_->notify(*list);
        return;
    }
}

void DeviceRegistry::restoreTestDevices() {
    if (!impl_->testDevices || !impl_->addTestDevices())
        return;
    emit camerasChanged();
    emit microphonesChanged();
}
