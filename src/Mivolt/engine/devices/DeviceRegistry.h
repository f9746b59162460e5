#pragma once

#include "Mivolt/MVCamera.h"
#include "Mivolt/MVMicrophone.h"
#include "engine/gst/GstHandle.h"

#include <QObject>

#include <optional>
#include <vector>

// The process-wide live list of cameras and microphones: a GstDeviceMonitor (Video/Source,
// Audio/Source) whose bus messages arrive on the main thread, plus the test devices when
// MIVOLT_TEST_DEVICES=1. Main thread only.
class DeviceRegistry : public QObject {
    Q_OBJECT

public:
    static DeviceRegistry& shared();

    std::vector<MVCamera> cameras(bool includeDeskView = false) const;
    std::vector<MVMicrophone> microphones() const;
    std::optional<MVCamera> camera(const QString& id) const;
    std::optional<MVMicrophone> microphone(const QString& id) const;
    // The system's default device (the audio server's default source), if known.
    std::optional<MVCamera> defaultCamera() const;
    std::optional<MVMicrophone> defaultMicrophone() const;

    // A new, floating-reference-sunk source element for the device. Throws MVError
    // (sourceNotFound) for an id that is not in the list.
    ElementHandle createCameraSource(const QString& id) const;
    ElementHandle createMicrophoneSource(const QString& id) const;

    // Whether an audio server answered the device monitor, so microphones can be listed.
    bool isAudioServerReachable() const;
    // Lists the devices afresh with new providers (e.g. once the audio server is up); devices
    // that are gone are removed with deviceRemoved, the lists signal their change.
    void rescan();

    bool isTestDevice(const QString& id) const;
    // Takes a test device out of the list as if it were unplugged (signals deviceRemoved).
    void removeTestDevice(const QString& id);
    // Puts removed test devices back (signals the list changes); tests reach it through
    // TestDevices::restoreRemoved().
    void restoreTestDevices();

signals:
    void camerasChanged();
    void microphonesChanged();
    void deviceRemoved(const QString& id);

private:
    DeviceRegistry();
    ~DeviceRegistry() override;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
