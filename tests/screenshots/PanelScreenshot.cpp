// Shows one panel face on the X display over a plain backdrop window and saves a picture of the
// screen around it (with ImageMagick's `import`), for docs/screenshots. Run by
// scripts/screenshots, which provides the display, the compositor and the scripted permissions.
//
//   PanelScreenshot <view> <out.png> [--camera <id>] [--microphone <id>] [--record <seconds>]
//
// --record starts a real recording with the selected sources and waits that long before the
// picture; the recording is deleted afterwards.
#include "Mivolt/MVSources.h"
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/AppViewModel.h"
#include "MivoltApp_Velnor/FloatingPanel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace MivoltApp_Velnor;

namespace {

// An ordinary window filling the screen, so that the picture shows the panel over something.
class Backdrop : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(0x4a, 0x7b, 0xd8));
        gradient.setColorAt(1, QColor(0xb4, 0x6a, 0xc9));
        p.fillRect(QRect(0, 0, width(), height()), gradient);
    }
};

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(50);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void runFor(int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    runUntil([&] { return elapsed.hasExpired(ms); }, ms + 1000);
}

template <typename Device>
std::optional<Device> findDevice(const std::vector<Device>& list, const QString& id) {
    for (const Device& d : list)
        if (d.id() == id)
            return d;
    return std::nullopt;
}

int fail(const char* what) {
    std::fprintf(stderr, "PanelScreenshot: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 2)
        return fail("usage: PanelScreenshot <view> <out.png> [--camera id] [--microphone id] "
                    "[--record seconds]");
    const QString view = args.takeFirst();
    const QString out = args.takeFirst();
    QString cameraId, microphoneId;
    double recordSeconds = -1;
    while (args.size() >= 2) {
        const QString option = args.takeFirst();
        const QString value = args.takeFirst();
        if (option == "--camera")
            cameraId = value;
        else if (option == "--microphone")
            microphoneId = value;
        else if (option == "--record")
            recordSeconds = value.toDouble();
        else
            return fail("unknown option");
    }

    AppPanels::useWithoutWindows();
    AppViewModel& model = AppViewModel::shared();
    if (!cameraId.isEmpty()) {
        MVSources cameras(MVSources::Source::cameras(false));
        if (!runUntil([&] { return findDevice(cameras.cameras(), cameraId).has_value(); }, 10000))
            return fail("camera not found");
        model.setSelectedCamera(findDevice(cameras.cameras(), cameraId));
    }
    if (!microphoneId.isEmpty()) {
        MVSources microphones(MVSources::Source::microphones());
        if (!runUntil(
                [&] { return findDevice(microphones.microphones(), microphoneId).has_value(); },
                10000))
            return fail("microphone not found");
        model.setSelectedMicrophone(findDevice(microphones.microphones(), microphoneId));
    }

    Backdrop backdrop;
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();

    FloatingPanel panel(view);
    if (!panel.content())
        return fail("the view did not load");
    panel.setPosition(48, 48);
    panel.orderFront();

    if (recordSeconds >= 0) {
        model.startRecording();
        if (!runUntil([&] { return model.isRecording(); }, 30000))
            return fail("the recording did not start");
        runFor(int(recordSeconds * 1000));
    }
    // Let the window map, the compositor draw it and a camera deliver its first pictures.
    runFor(1500);
    if (view == "CameraPreviewPanel") {
        // The test camera's ball roams over a black picture: wait until all of it is in the disc.
        const auto ballInView = [&] {
            const QImage image = panel.grabWindow();
            const QPointF centre(image.width() / 2.0, image.height() / 2.0);
            const double inner = image.width() * 0.42; // well inside the rim
            int bright = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    if (qGray(image.pixel(x, y)) <= 200 || qAlpha(image.pixel(x, y)) != 255)
                        continue;
                    if (QLineF(centre, QPointF(x, y)).length() > inner)
                        return false;
                    ++bright;
                }
            return bright > 60;
        };
        runUntil(ballInView, 15000);
    }

    const int margin = 24;
    const QRect area =
        QRect(panel.position(), panel.size()).adjusted(-margin, -margin, margin, margin);
    const QString crop = QStringLiteral("%1x%2+%3+%4")
                             .arg(area.width())
                             .arg(area.height())
                             .arg(area.x())
                             .arg(area.y());
    const int status = QProcess::execute("import", {"-window", "root", "-crop", crop, out});

    if (recordSeconds >= 0) {
        model.deleteRecording();
        runUntil([&] { return !model.hasRecorder(); }, 10000);
    }
    return status == 0 ? 0 : fail("import failed");
}
