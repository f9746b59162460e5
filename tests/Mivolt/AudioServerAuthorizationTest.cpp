#include "Mivolt/MVAuthorizationStatus.h"
#include "Mivolt/MVSources.h"
#include "engine/devices/DeviceRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

// The microphone permission follows the audio server itself: without an answer it is denied,
// whatever GStreamer's device providers claim (the PipeWire one reports itself started with no
// daemon running), and a request once the server answers grants it and brings its microphones
// into the lists. Needs the PulseAudio server of ./test; each test in its own process, as the
// device monitor and the permission's last answer are process-wide.
namespace {

using S = MVAuthorizationStatus::Status;

TEST(AudioServerAuthorization, aRequestFindsTheServerOnceItAnswers) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    QTemporaryDir tmp;
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(tmp.filePath(QStringLiteral("none"))));
    DeviceRegistry::shared();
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
    EXPECT_TRUE(DeviceRegistry::shared().microphone(QStringLiteral("null_mic")));
}

// Nothing names a server: no PULSE_SERVER, an empty runtime directory and home (no socket, no
// client.conf), no X display to publish one.
TEST(AudioServerAuthorization, noServerAnywhereIsDenied) {
    QTemporaryDir tmp;
    QDir(tmp.path()).mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(tmp.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qunsetenv("PULSE_SERVER");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("runtime"))));
    qputenv("HOME", QFile::encodeName(tmp.path()));
    EXPECT_EQ(MVAuthorizationStatus::microphone(), S::denied);
    EXPECT_FALSE(QCoro::waitFor(MVAuthorizationStatus::requestMicrophoneAccess()));
}

TEST(AudioServerAuthorization, theRunningServerIsAuthorizedAtOnce) {
    EXPECT_EQ(MVAuthorizationStatus::microphone(), S::authorized);
}

} // namespace
