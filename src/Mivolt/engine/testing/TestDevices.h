#pragma once

#include "engine/gst/GstHandle.h"

#include <QString>

// The test camera and microphone that DeviceRegistry lists with MIVOLT_TEST_DEVICES=1
// (TestEnvironment): live GStreamer test sources in place of real devices, for tests and
// demonstrations on machines without a camera.
namespace TestDevices {

QString cameraId();     // "test-camera"
QString microphoneId(); // "test-microphone"
QString cameraName();
QString microphoneName();

// A new source of the test camera (a moving ball, 1280x720 YUY2 at 30 fps) or microphone (a
// sine, 48 kHz stereo): a bin with one "src" pad. Throws MVError (deviceFailed) when GStreamer's
// test sources are not installed.
ElementHandle createCameraSource();
ElementHandle createMicrophoneSource();

// Puts the test devices that were taken out of DeviceRegistry's list (a test failure's unplug,
// DeviceRegistry::removeTestDevice) back; the lists signal their change. For tests that go on in
// the same process.
void restoreRemoved();

} // namespace TestDevices
