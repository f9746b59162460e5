#include "Mivolt/MVAuthorizationStatus.h"
#include "Mivolt/MVSources.h"
#include "engine/DeviceRegistry.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

// The microphone permission follows the audio server: without an answer it is denied, and a
// request once the server answers grants it and brings its microphones into the lists. Needs the
// PulseAudio server of ./test; its own process, as the device monitor is process-wide.
namespace {

TEST(AudioServerAuthorization, aRequestFindsTheServerOnceItAnswers) {
    using S = MVAuthorizationStatus::Status;
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/mivolt-no-audio-server");
    DeviceRegistry& registry = DeviceRegistry::shared();
    EXPECT_FALSE(registry.isAudioServerReachable());
    EXPECT_EQ(MVAuthorizationStatus::microphone(), S::denied);
    EXPECT_FALSE(QCoro::waitFor(MVAuthorizationStatus::requestMicrophoneAccess()));
    EXPECT_EQ(MVAuthorizationStatus::microphone(), S::denied);

    if (server.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", server);
    MVSources microphones(MVSources::Source::microphones());
    QSignalSpy changed(&microphones, &MVSources::wrappedValueChanged);
    EXPECT_TRUE(QCoro::waitFor(MVAuthorizationStatus::requestMicrophoneAccess()));
    EXPECT_EQ(MVAuthorizationStatus::microphone(), S::authorized);
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(registry.microphone("null_mic"));
}

} // namespace
