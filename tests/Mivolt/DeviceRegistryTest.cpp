#include "engine/devices/DeviceRegistry.h"
#include "Mivolt/MVCamera.h"
#include "Mivolt/MVError.h"
#include "Mivolt/MVMicrophone.h"
#include "Mivolt/MVSources.h"
#include "Platform/UserDefaults.h"
#include "engine/testing/TestDevices.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

// Runs with MIVOLT_TEST_DEVICES=1 and the PulseAudio server of ./test (null source "null_mic").
namespace {

template <typename T> bool contains(const std::vector<T>& list, const QString& id) {
    return std::any_of(list.begin(), list.end(), [&](const T& d) { return d.id() == id; });
}

QStringList ids(const QVariantList& values) {
    QStringList out;
    for (const QVariant& v : values)
        out << (v.canConvert<MVCamera>() ? v.value<MVCamera>().id() : v.value<MVMicrophone>().id());
    return out;
}

class DeviceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        UserDefaults::remove("Mivolt/preferredCameraID");
        UserDefaults::remove("Mivolt/preferredMicrophoneID");
    }
    void TearDown() override { TestDevices::restoreRemoved(); }
    QTemporaryDir config;
};

TEST_F(DeviceRegistryTest, listsTestDevicesAndTheAudioServersSourcesButNoMonitors) {
    DeviceRegistry& registry = DeviceRegistry::shared();
    ASSERT_TRUE(registry.isAudioServerReachable())
        << "needs the PulseAudio server that ./test starts";

    auto camera = registry.camera("test-camera");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->localizedName(), "Test Camera");
    EXPECT_TRUE(camera->isAvailable());
    auto microphone = registry.microphone("test-microphone");
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone->localizedName(), "Test Microphone");

    const auto microphones = registry.microphones();
    EXPECT_TRUE(contains(microphones, "null_mic"));
    for (const MVMicrophone& m : microphones)
        EXPECT_FALSE(m.id().endsWith(".monitor")) << m.id().toStdString();
    EXPECT_TRUE(registry.isTestDevice("test-camera"));
    EXPECT_FALSE(registry.isTestDevice("null_mic"));
    ASSERT_TRUE(registry.defaultMicrophone());
    EXPECT_EQ(registry.defaultMicrophone()->id(), "null_mic");
}

TEST_F(DeviceRegistryTest, createsSourceElementsForListedDevicesOnly) {
    DeviceRegistry& registry = DeviceRegistry::shared();
    for (const QString& id : {QString("test-camera")}) {
        ElementHandle e = registry.createCameraSource(id);
        ASSERT_TRUE(e);
        EXPECT_FALSE(g_object_is_floating(e.get()));
    }
    for (const QString& id : {QString("test-microphone"), QString("null_mic")}) {
        ElementHandle e = registry.createMicrophoneSource(id);
        ASSERT_TRUE(e) << id.toStdString();
        EXPECT_FALSE(g_object_is_floating(e.get()));
    }
    for (const QString& id : {QString("no-such-camera"), QString("test-microphone")}) {
        try {
            registry.createCameraSource(id);
            ADD_FAILURE() << "no error for " << id.toStdString();
        } catch (const MVError& error) {
            EXPECT_EQ(error.code(), MVError::Code::sourceNotFound);
        }
    }
}

TEST_F(DeviceRegistryTest, removingATestDeviceNotifiesTheListsAndKeepsTheOthers) {
    MVSources cameras(MVSources::Source::cameras(false));
    MVSources microphones(MVSources::Source::microphones());
    QSignalSpy camerasChanged(&cameras, &MVSources::wrappedValueChanged);
    QSignalSpy microphonesChanged(&microphones, &MVSources::wrappedValueChanged);
    QSignalSpy removed(&DeviceRegistry::shared(), &DeviceRegistry::deviceRemoved);
    ASSERT_TRUE(ids(microphones.wrappedValue()).contains("test-microphone"));
    const qsizetype before = microphones.wrappedValue().size();

    DeviceRegistry::shared().removeTestDevice("test-microphone");

    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(0).toString(), "test-microphone");
    EXPECT_EQ(microphonesChanged.size(), 1);
    EXPECT_EQ(camerasChanged.size(), 0);
    const QStringList left = ids(microphones.wrappedValue());
    EXPECT_EQ(left.size(), before - 1);
    EXPECT_FALSE(left.contains("test-microphone"));
    EXPECT_TRUE(left.contains("null_mic"));
    EXPECT_TRUE(ids(cameras.wrappedValue()).contains("test-camera"));
    EXPECT_EQ(microphones.microphones().size(), size_t(left.size()));

    DeviceRegistry::shared().removeTestDevice("null_mic"); // not a test device: stays
    EXPECT_EQ(removed.size(), 1);
    EXPECT_TRUE(ids(microphones.wrappedValue()).contains("null_mic"));
}

TEST_F(DeviceRegistryTest, sourcesFollowTheirKind) {
    MVSources sources;
    QSignalSpy changed(&sources, &MVSources::wrappedValueChanged);
    EXPECT_TRUE(ids(sources.wrappedValue()).contains("test-camera"));
    sources.setKind(MVSources::Microphones);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(ids(sources.wrappedValue()).contains("test-microphone"));
    EXPECT_FALSE(ids(sources.wrappedValue()).contains("test-camera"));
    EXPECT_TRUE(sources.cameras().empty());
}

TEST_F(DeviceRegistryTest, preferredHonoursTheUserDefaultsThenFallsBack) {
    // Stored and present: that one.
    UserDefaults::setValue("Mivolt/preferredMicrophoneID", "test-microphone");
    UserDefaults::setValue("Mivolt/preferredCameraID", "test-camera");
    EXPECT_EQ(MVMicrophone::preferred()->id(), "test-microphone");
    EXPECT_EQ(MVCamera::preferred()->id(), "test-camera");

    // Stored but gone: the audio server's default source; the first camera.
    UserDefaults::setValue("Mivolt/preferredMicrophoneID", "unplugged-mic");
    UserDefaults::setValue("Mivolt/preferredCameraID", "unplugged-camera");
    EXPECT_EQ(MVMicrophone::preferred()->id(), "null_mic");
    EXPECT_EQ(MVCamera::preferred()->id(), DeviceRegistry::shared().cameras().front().id());

    // Nothing stored: the same.
    UserDefaults::remove("Mivolt/preferredMicrophoneID");
    EXPECT_EQ(MVMicrophone::preferred()->id(), "null_mic");

    // The stored device unplugged: the fallback again.
    UserDefaults::setValue("Mivolt/preferredMicrophoneID", "test-microphone");
    DeviceRegistry::shared().removeTestDevice("test-microphone");
    EXPECT_EQ(MVMicrophone::preferred()->id(), "null_mic");
}

} // namespace
