#include "engine/devices/CameraCapture.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/testing/TestDevices.h"

#include <QCoreApplication>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Runs with MIVOLT_TEST_DEVICES=1: the test camera gives 1280x720 at 30 fps.
namespace {

using namespace std::chrono_literals;

// Collects what a consumer sees on the streaming thread.
struct FrameLog {
    std::mutex lock;
    std::condition_variable arrived;
    int frames = 0;
    GstVideoInfo info{};

    CameraCapture::FrameCallback callback() {
        return [this](GstSample* sample, GstClockTime) {
            std::lock_guard guard(lock);
            gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
            ++frames;
            arrived.notify_all();
        };
    }
    bool waitFor(int n) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, 20s, [&] { return frames >= n; });
    }
};

class CameraCaptureTest : public ::testing::Test {
protected:
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TestDevices::restoreRemoved();
    }
};

TEST_F(CameraCaptureTest, consumersOfOneCameraShareOneCaptureWithTheirOwnFormats) {
    auto first = CameraCapture::acquire("test-camera");
    auto second = CameraCapture::acquire("test-camera");
    ASSERT_EQ(first, second);
    EXPECT_EQ(first->cameraId(), "test-camera");

    FrameLog preview, encoding;
    const int p = first->addConsumer(CameraCapture::Purpose::preview, preview.callback());
    const int e = second->addConsumer(CameraCapture::Purpose::encoding, encoding.callback());
    ASSERT_TRUE(preview.waitFor(3));
    ASSERT_TRUE(encoding.waitFor(3));
    first->removeConsumer(p);
    second->removeConsumer(e);

    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&preview.info), GST_VIDEO_FORMAT_RGBA);
    EXPECT_EQ(preview.info.width, 400);
    EXPECT_EQ(preview.info.height, 225);
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&encoding.info), GST_VIDEO_FORMAT_I420);
    EXPECT_EQ(encoding.info.width, 1280);
    EXPECT_EQ(encoding.info.height, 720);

    // After removal no further frames reach the consumer.
    const int seen = encoding.frames;
    FrameLog other;
    first->addConsumer(CameraCapture::Purpose::encoding, other.callback());
    ASSERT_TRUE(other.waitFor(3));
    EXPECT_EQ(encoding.frames, seen);
}

TEST_F(CameraCaptureTest, releasingTheLastHandleClosesTheCapture) {
    std::weak_ptr<CameraCapture> weak;
    {
        auto capture = CameraCapture::acquire("test-camera");
        weak = capture;
        auto again = CameraCapture::acquire("test-camera");
    }
    EXPECT_TRUE(weak.expired());
    auto reopened = CameraCapture::acquire("test-camera");
    FrameLog frames;
    reopened->addConsumer(CameraCapture::Purpose::preview, frames.callback());
    EXPECT_TRUE(frames.waitFor(2));
}

TEST_F(CameraCaptureTest, unknownCameraIsNotFound) {
    try {
        CameraCapture::acquire("no-such-camera");
        FAIL() << "acquired a camera that is not there";
    } catch (const MVError& error) {
        EXPECT_EQ(error.code(), MVError::Code::sourceNotFound);
    }
}

TEST_F(CameraCaptureTest, unpluggingTheCameraVanishesTheCaptureAndStopsFrames) {
    auto capture = CameraCapture::acquire("test-camera");
    FrameLog frames;
    capture->addConsumer(CameraCapture::Purpose::encoding, frames.callback());
    ASSERT_TRUE(frames.waitFor(2));
    int vanished = 0, failed = 0;
    MVError::Code code{};
    QObject::connect(capture.get(), &CameraCapture::vanished, [&](const MVError& e) {
        ++vanished;
        code = e.code();
    });
    QObject::connect(capture.get(), &CameraCapture::failed, [&](const MVError&) { ++failed; });

    DeviceRegistry::shared().removeTestDevice("test-camera");

    EXPECT_EQ(vanished, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(code, MVError::Code::deviceVanished);
    // The pipeline is stopped by the time vanished is emitted: no frame comes after it.
    std::unique_lock guard(frames.lock);
    const int seen = frames.frames;
    EXPECT_FALSE(frames.arrived.wait_for(guard, 300ms, [&] { return frames.frames > seen; }));
    guard.unlock();
    EXPECT_THROW(CameraCapture::acquire("test-camera"), MVError);
}

} // namespace
