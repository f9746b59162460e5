// A Wayland session without any screen-sharing portal (no session bus at all): Screen Recording
// is not granted and says why, the displays say why they cannot be recorded, and a recording
// fails before it creates anything. The portal's own paths: tests/wayland.
#include "Mivolt/MVAuthorizationStatus.h"
#include "Mivolt/MVDisplay.h"
#include "Mivolt/MVError.h"
#include "Mivolt/MVRecorder.h"
#include "TaskWait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// For the whole process, before main() creates the application and anything asks for the bus.
const bool sessionSet = [] {
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    qunsetenv("WAYLAND_DISPLAY");
    return true;
}();

bool waylandWithoutBus() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") &&
           qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith(u"unix:path=/nonexistent");
}

TEST(WaylandWithoutPortal, screenRecordingIsNotGrantedAndSaysWhy) {
    ASSERT_TRUE(waylandWithoutBus());
    EXPECT_FALSE(MVAuthorizationStatus::screenRecording());
    QString reason;
    EXPECT_EQ(MVAuthorizationStatus::screenRecordingStatus(&reason),
              MVAuthorizationStatus::Status::restricted);
    EXPECT_TRUE(reason.contains(u"screen-sharing portal")) << reason.toStdString();
    // A request has nothing to ask and leaves it so.
    EXPECT_FALSE(QCoro::waitFor(MVAuthorizationStatus::requestScreenRecordingAccess()));
    EXPECT_FALSE(MVAuthorizationStatus::screenRecording());
}

TEST(WaylandWithoutPortal, displaysAreListedButCannotBeRecorded) {
    ASSERT_TRUE(waylandWithoutBus());
    const auto displays = MVDisplay::displays();
    ASSERT_FALSE(displays.empty());
    for (const MVDisplay& d : displays) {
        EXPECT_FALSE(d.isAvailable());
        EXPECT_TRUE(d.availability().status.contains(u"no screen sharing"))
            << d.availability().status.toStdString();
    }
}

TEST(WaylandWithoutPortal, aRecordingFailsBeforeItCreatesAnything) {
    ASSERT_TRUE(waylandWithoutBus());
    QTemporaryDir tmp;
    const QString bundle = tmp.filePath(QStringLiteral("rec.mivolt"));
    const auto display = MVDisplay::preferred();
    ASSERT_TRUE(display);
    MVRecorder recorder({SchemaItem::display(display->id(), {}, MVColorSpace::sRGB, true, false,
                                             false, false, QStringLiteral("display.mp4"))},
                        QUrl::fromLocalFile(bundle), MVRecorder::Settings{}, nullptr);
    try {
        wait(recorder.prepare());
        FAIL() << "prepare() succeeded without a portal";
    } catch (const MVError& e) {
        EXPECT_EQ(e.code(), MVError::Code::permissionDenied) << e.debugDescription().toStdString();
    }
    EXPECT_FALSE(QDir(bundle).exists());
}

} // namespace
