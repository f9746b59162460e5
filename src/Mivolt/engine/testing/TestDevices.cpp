#include "engine/testing/TestDevices.h"

#include "Mivolt/MVError.h"
#include "engine/devices/DeviceRegistry.h"

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace {

// A bin with one ghost "src" pad around `source ! capsfilter caps=<caps>`.
ElementHandle testSource(const char* factory, const char* caps,
                         const std::function<void(GstElement*)>& configure) {
    GstElement* bin = gst_bin_new(nullptr);
    ElementHandle owned = ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(bin)));
    GstElement* src = gst_element_factory_make(factory, nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    if (!src || !filter) {
        if (src)
            gst_object_unref(gst_object_ref_sink(src));
        if (filter)
            gst_object_unref(gst_object_ref_sink(filter));
        throw MVError(
            MVError::Code::deviceFailed,
            QCoreApplication::translate("DeviceRegistry", "The test device could not be created."),
            QStringLiteral("missing GStreamer element %1 or capsfilter").arg(factory));
    }
    configure(src);
    std::unique_ptr<GstCaps, GstCapsDeleter> filterCaps(gst_caps_from_string(caps));
    g_object_set(filter, "caps", filterCaps.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin), src, filter, nullptr);
    gst_element_link(src, filter);
    PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(filter, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad.get()));
    return owned;
}

} // namespace

QString TestDevices::cameraId() {
    return QStringLiteral("test-camera");
}

QString TestDevices::microphoneId() {
    return QStringLiteral("test-microphone");
}

QString TestDevices::cameraName() {
    return QStringLiteral("Test Camera");
}

QString TestDevices::microphoneName() {
    return QStringLiteral("Test Microphone");
}

ElementHandle TestDevices::createCameraSource() {
    return testSource("videotestsrc",
                      "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1",
                      [](GstElement* src) {
                          gst_util_set_object_arg(G_OBJECT(src), "pattern", "ball");
                          g_object_set(src, "is-live", TRUE, nullptr);
                      });
}

ElementHandle TestDevices::createMicrophoneSource() {
    return testSource("audiotestsrc", "audio/x-raw,rate=48000,channels=2", [](GstElement* src) {
        gst_util_set_object_arg(G_OBJECT(src), "wave", "sine");
        g_object_set(src, "is-live", TRUE, nullptr);
    });
}

void TestDevices::restoreRemoved() {
    DeviceRegistry::shared().restoreTestDevices();
}
