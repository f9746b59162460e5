#include "Mivolt/MVCameraPreview.h"
#include "engine/devices/CameraCapture.h"
#include "engine/devices/DeviceRegistry.h"
#include "engine/testing/TestDevices.h"

#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

// Runs under the X server of ./test with MIVOLT_TEST_DEVICES=1 (the test camera: a white ball
// moving on black, 1280x720, previewed at 400x225).
namespace {

const QColor background(255, 0, 255);

bool isBackground(QRgb p) {
    return std::abs(qRed(p) - 255) < 16 && qGreen(p) < 16 && std::abs(qBlue(p) - 255) < 16;
}

int countPixels(const QImage& image, const std::function<bool(QRgb)>& test) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixel(x, y));
    return n;
}

// Pixels that differ clearly between two images of one size.
int mismatches(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q)) >
                 96;
        }
    return n;
}

class MVCameraPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.setColor(background);
        view.setFlag(Qt::FramelessWindowHint);
        camera = DeviceRegistry::shared().camera("test-camera");
        ASSERT_TRUE(camera);
    }
    void TearDown() override { TestDevices::restoreRemoved(); }

    MVCameraPreview* addPreview(QRectF rect, bool mirror) {
        auto* preview = new MVCameraPreview(view.contentItem());
        preview->setPosition(rect.topLeft());
        preview->setSize(rect.size());
        preview->setMirror(mirror);
        preview->setCamera(QVariant::fromValue(*camera));
        return preview;
    }
    void show(QSize size) {
        view.resize(size);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The window as drawn after the next frame it shows.
    QImage nextFrame() {
        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        view.update(); // a frame comes even when nothing changed
        swapped.wait(10000);
        return view.grabWindow().convertToFormat(QImage::Format_RGB32);
    }

    QQuickView view;
    std::optional<MVCamera> camera;
};

TEST_F(MVCameraPreviewTest, showsTheMovingPictureFillingTheItem) {
    addPreview(QRectF(0, 0, 200, 200), false);
    show({200, 200});
    QImage first;
    bool moved = false;
    for (int i = 0; i < 150 && !moved; ++i) {
        const QImage frame = nextFrame();
        if (countPixels(frame, isBackground) > 0 ||
            countPixels(frame, [](QRgb p) { return qGray(p) > 200; }) == 0)
            continue; // no picture yet, or the ball outside the cropped middle
        if (first.isNull())
            first = frame;
        else
            moved = mismatches(first, frame) > 0;
    }
    ASSERT_FALSE(first.isNull()) << "no camera picture filled the item";
    EXPECT_TRUE(moved) << "the picture did not change";
}

TEST_F(MVCameraPreviewTest, mirroredIsTheMirrorImageOfTheSameCapture) {
    // Two previews of one camera share its capture, so both show the same frame.
    addPreview(QRectF(0, 0, 400, 225), false);
    addPreview(QRectF(400, 0, 400, 225), true);
    show({800, 225});
    bool mirrored = false;
    int tries = 0;
    for (; tries < 150 && !mirrored; ++tries) {
        const QImage frame = nextFrame();
        const QImage plain = frame.copy(0, 0, 400, 225), flipped = frame.copy(400, 0, 400, 225);
        if (countPixels(frame, isBackground) > 0)
            continue;
        const int asIs = mismatches(plain, flipped);
        const int asMirror = mismatches(plain, flipped.mirrored(true, false));
        // The ball off the middle: the two differ, and the mirror image matches.
        mirrored = asIs > 40 && asMirror * 4 < asIs;
    }
    EXPECT_TRUE(mirrored) << "after " << tries << " frames";
}

TEST_F(MVCameraPreviewTest, withoutACameraDrawsNothingAndReleasesTheCapture) {
    MVCameraPreview* preview = addPreview(QRectF(0, 0, 200, 200), false);
    preview->setCamera(QVariant());
    show({200, 200});
    EXPECT_EQ(countPixels(nextFrame(), isBackground), 200 * 200);

    preview->setCamera(QVariant::fromValue(*camera));
    std::weak_ptr<CameraCapture> capture = CameraCapture::acquire("test-camera");
    ASSERT_FALSE(capture.expired()) << "the preview holds the capture";
    preview->setCamera(QVariant());
    EXPECT_TRUE(capture.expired());
    EXPECT_EQ(countPixels(nextFrame(), isBackground), 200 * 200);

    // Hidden: the camera is closed too.
    preview->setCamera(QVariant::fromValue(*camera));
    capture = CameraCapture::acquire("test-camera");
    ASSERT_FALSE(capture.expired());
    view.hide();
    EXPECT_TRUE(capture.expired());
}

TEST_F(MVCameraPreviewTest, anUnpluggedCameraLeavesNothingDrawn) {
    addPreview(QRectF(0, 0, 200, 200), false);
    show({200, 200});
    int drawn = 0;
    for (int i = 0; i < 100 && drawn == 0; ++i)
        drawn = 200 * 200 - countPixels(nextFrame(), isBackground);
    ASSERT_GT(drawn, 0);
    DeviceRegistry::shared().removeTestDevice("test-camera");
    EXPECT_EQ(countPixels(nextFrame(), isBackground), 200 * 200);
}

} // namespace
