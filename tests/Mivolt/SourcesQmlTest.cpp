#include "engine/devices/DeviceRegistry.h"
#include "engine/testing/TestDevices.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "Mivolt/MVAuthorizationStatus.h"

void qml_register_types_Mivolt();

// The SDK's QML face as the views use it, and the permissions this machine grants (the X server
// and PulseAudio server of ./test; MIVOLT_TEST_DEVICES=1).
namespace {

TEST(SourcesQml, listsFollowTheDevicesInBindings) {
    qml_register_types_Mivolt();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Mivolt
        Item {
            property MVSources microphones: MVSources { kind: MVSources.Microphones }
            property MVSources cameras: MVSources { kind: MVSources.Cameras }
            property var microphoneIds: microphones.wrappedValue.map(m => m.id)
            property var cameraNames: cameras.wrappedValue.map(c => c.localizedName)
            property bool allAvailable: microphones.wrappedValue.every(m => m.isAvailable && m.availabilityStatus === "")
            property bool cameraGranted: MVAuthorizationStatus.camera() === MVAuthorizationStatus.Authorized
        })",
                      QUrl("qrc:/SourcesQmlTest.qml"));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();

    EXPECT_TRUE(root->property("microphoneIds").toStringList().contains("test-microphone"));
    EXPECT_TRUE(root->property("microphoneIds").toStringList().contains("null_mic"));
    EXPECT_TRUE(root->property("cameraNames").toStringList().contains("Test Camera"));
    EXPECT_TRUE(root->property("allAvailable").toBool());
    EXPECT_TRUE(root->property("cameraGranted").toBool());

    DeviceRegistry::shared().removeTestDevice("test-microphone");
    EXPECT_FALSE(root->property("microphoneIds").toStringList().contains("test-microphone"));
    EXPECT_TRUE(root->property("microphoneIds").toStringList().contains("null_mic"));
    TestDevices::restoreRemoved();
    EXPECT_TRUE(root->property("microphoneIds").toStringList().contains("test-microphone"));
}

TEST(SystemAuthorization, grantsWhatThisMachineCanOpen) {
    using S = MVAuthorizationStatus::Status;
    ASSERT_FALSE(qEnvironmentVariableIsSet("MIVOLT_TEST_AUTHORIZATION"));
    // The test devices can always be opened.
    EXPECT_EQ(MVAuthorizationStatus::camera(), S::authorized);
    EXPECT_EQ(MVAuthorizationStatus::microphone(), S::authorized);

    qunsetenv("MIVOLT_TEST_DEVICES");
    EXPECT_EQ(MVAuthorizationStatus::microphone(), S::authorized); // the audio server answers
    EXPECT_TRUE(QCoro::waitFor(MVAuthorizationStatus::requestMicrophoneAccess()));
    const bool noCameras = QDir("/dev").entryList({"video*"}, QDir::System).isEmpty();
    if (noCameras) {
        EXPECT_EQ(MVAuthorizationStatus::camera(), S::notDetermined);
        EXPECT_FALSE(QCoro::waitFor(MVAuthorizationStatus::requestCameraAccess()));
    }
    qputenv("MIVOLT_TEST_DEVICES", "1");

    EXPECT_TRUE(MVAuthorizationStatus::screenRecording());      // an X11 session
    EXPECT_TRUE(MVAuthorizationStatus::accessibilityControl()); // Xvfb has XInputExtension
}

} // namespace
