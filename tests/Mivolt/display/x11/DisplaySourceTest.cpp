// The display source (mivoltdisplaysrc) on X servers of its own: the windows of this process
// (Qt windows made here) are left out over a pattern of another process, a window of another
// process on top stays; without Composite the plain screen is recorded and the fallback said
// once; a static screen is not copied again; the pointer is drawn on request.
#include "engine/display/DisplayElements.h"
#include "engine/display/x11/XDisplaySource.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QPoint>
#include <QProcess>
#include <QRegion>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int screenWidth = 640, screenHeight = 480;
// The pattern under everything: a checkerboard of another process.
constexpr uint32_t patternA = 0x2040c0, patternB = 0xe0e020;
constexpr int square = 32;
uint32_t patternAt(int x, int y) {
    return (x / square + y / square) % 2 ? patternB : patternA;
}

// An Xvfb of our own; it picks a free display number and tells it through -displayfd.
class XServer {
public:
    explicit XServer(std::vector<std::string> options) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> args{
            "Xvfb",
            "-displayfd",
            std::to_string(fds[1]),
            "-screen",
            "0",
            std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24",
            "-nolisten",
            "tcp",
            "-noreset"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // The server ends with the test, also when the test is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~XServer() { stop(); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

XServer* mainServer = nullptr; // the one Qt and the tests without special needs use

// A window of another process (see TestWindowProcess.cpp), on the screen once constructed.
class OtherProcessWindow {
public:
    OtherProcessWindow(const std::string& display, int x, int y, int w, int h, uint32_t colour,
                       uint32_t colour2 = 0, int squareSize = 0)
        : OtherProcessWindow(display, x, y, w, h, QString::number(colour), colour2, squareSize) {}
    OtherProcessWindow(const std::string& display, int x, int y, int w, int h,
                       const QString& colour, uint32_t colour2 = 0, int squareSize = 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display));
        process_.setProcessEnvironment(env);
        QStringList args{QString::number(x), QString::number(y), QString::number(w),
                         QString::number(h), colour};
        if (squareSize)
            args << QString::number(colour2) << QString::number(squareSize);
        process_.start(MIVOLT_TEST_WINDOW_PATH, args);
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        ready_ = process_.readLine().trimmed() == "ready";
    }
    ~OtherProcessWindow() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished();
    }
    bool ready() const { return ready_; }
    // Closes the window; what it printed after "ready".
    QByteArray finish() {
        process_.closeWriteChannel();
        process_.waitForFinished(5000);
        return process_.readAllStandardOutput();
    }
    void tell(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten();
    }

private:
    QProcess process_;
    bool ready_ = false;
};

struct Frame {
    std::vector<uint32_t> pixels;
    GstClockTime pts;
    guint64 copied; // the source's counter when the frame arrived
    uint32_t at(int x, int y) const { return pixels[size_t(y) * screenWidth + x] & 0xffffff; }
};

// mivoltdisplaysrc ! appsink. Frames arrive on the streaming thread; the test thread runs Qt's
// event loop while it waits for them, so the windows made here keep painting.
class Capture {
public:
    explicit Capture(const std::string& properties) {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(
            ("mivoltdisplaysrc name=source " + properties + " ! appsink name=sink sync=false")
                .c_str(),
            &error);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Capture::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
    }
    ~Capture() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(source_);
        gst_object_unref(pipeline_);
    }

    // To READY: the display is open, exclusion-possible known.
    bool open() {
        return gst_element_set_state(pipeline_, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    }
    bool exclusionPossible() const {
        gboolean possible = FALSE;
        g_object_get(source_, "exclusion-possible", &possible, nullptr);
        return possible;
    }
    void pushFrame() { g_signal_emit_by_name(source_, "push-frame"); }
    // Runs until `count` frames have arrived in all (at most 20 s).
    bool waitFrames(size_t count) {
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        QEventLoop loop;
        {
            std::lock_guard lock(mutex_);
            if (frames_.size() >= count)
                return true;
            wanted_ = count;
            loop_ = &loop;
        }
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
        return frames_.size() >= count;
    }
    // Ends the stream; returns the warnings posted meanwhile.
    std::vector<GstMessage*> stop() {
        gst_element_set_state(pipeline_, GST_STATE_READY);
        std::vector<GstMessage*> warnings;
        GstBus* bus = gst_element_get_bus(pipeline_);
        while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING))
            warnings.push_back(m);
        gst_object_unref(bus);
        return warnings;
    }
    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // The first error the pipeline posts within 10 s (nullptr: none).
    GstMessage* waitError() {
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        return m;
    }

private:
    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Capture*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        Frame frame{std::vector<uint32_t>(size_t(screenWidth) * screenHeight),
                    GST_BUFFER_PTS(buffer), 0};
        g_object_get(self->source_, "copied-frames", &frame.copied, nullptr);
        gst_buffer_extract(buffer, 0, frame.pixels.data(), frame.pixels.size() * 4);
        gst_sample_unref(sample);
        std::lock_guard lock(self->mutex_);
        self->frames_.push_back(std::move(frame));
        if (self->loop_ && self->frames_.size() >= self->wanted_)
            QMetaObject::invokeMethod(self->loop_, "quit", Qt::QueuedConnection);
        return GST_FLOW_OK;
    }

    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    std::mutex mutex_;
    std::vector<Frame> frames_;
    size_t wanted_ = 0;
    QEventLoop* loop_ = nullptr;
};

// A window of this process in one colour (alpha below 255: a translucent, ARGB window).
class OwnWindow : public QWidget {
public:
    OwnWindow(Qt::WindowFlags flags, QRect geometry, QColor colour)
        : QWidget(nullptr, flags)
        , colour_(colour) {
        if (colour.alpha() < 255)
            setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(geometry);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), colour_);
    }

private:
    QColor colour_;
};

std::string display() {
    return mainServer->name();
}

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
using XcbAtom = std::unique_ptr<xcb_intern_atom_reply_t, FreeReply>;

struct Point {
    const char* what;
    int x, y;
    std::optional<uint32_t> excluded; // expected with exclude-current-process (none: the pattern)
    std::optional<uint32_t> included; // expected without (none: not checked)
};

TEST(DisplaySource, LeavesOutTheWindowsOfThisProcessAndKeepsOthers) {
    OtherProcessWindow pattern(display(), 0, 0, screenWidth, screenHeight, patternA, patternB,
                               square);
    ASSERT_TRUE(pattern.ready());
    OwnWindow panel(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
                    {40, 40, 160, 100}, QColor(255, 0, 0));
    OwnWindow translucent(Qt::Tool | Qt::FramelessWindowHint, {240, 40, 160, 100},
                          QColor(0, 255, 0, 128));
    OwnWindow toolTip(Qt::ToolTip, {440, 40, 120, 40}, QColor(255, 0, 255));
    OwnWindow popup(Qt::Popup, {40, 300, 160, 100}, QColor(0, 255, 255));
    for (QWidget* w : std::initializer_list<QWidget*>{&panel, &translucent, &toolTip, &popup})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    OtherProcessWindow onTop(display(), 120, 80, 120, 100, 0xff8000);
    ASSERT_TRUE(onTop.ready());

    const Point points[] = {
        {"panel, uncovered", 60, 60, {}, 0xff0000},
        {"panel, its bottom-left corner", 42, 138, {}, 0xff0000},
        {"translucent panel", 300, 90, {}, {}},
        {"tool-tip", 500, 60, {}, 0xff00ff},
        {"popup menu", 120, 350, {}, 0x00ffff},
        {"other process over our panel", 150, 110, 0xff8000, 0xff8000},
        {"other process beside our panel", 220, 170, 0xff8000, 0xff8000},
        {"pattern next to the windows", 300, 250, {}, {}},
    };
    for (bool exclude : {true, false}) {
        SCOPED_TRACE(exclude ? "exclude-current-process" : "everything");
        Capture capture(std::string("display-name=") + display() +
                        " exclude-current-process=" + (exclude ? "true" : "false"));
        ASSERT_TRUE(capture.open());
        EXPECT_TRUE(capture.exclusionPossible());
        ASSERT_TRUE(capture.waitFrames(10));
        EXPECT_TRUE(capture.stop().empty());
        const Frame last = capture.frames().back();
        for (const Point& p : points) {
            const auto expected = exclude ? p.excluded : p.included;
            if (!exclude && !p.included)
                continue;
            EXPECT_EQ(last.at(p.x, p.y), expected.value_or(patternAt(p.x, p.y)))
                << p.what << " at " << p.x << "," << p.y;
        }
    }
}

// A round window of this process (its X shape a disc), in one colour.
class RoundWindow : public OwnWindow {
public:
    RoundWindow(QRect geometry, QColor colour)
        : OwnWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, geometry,
                    colour) {
        setMask(QRegion(rect(), QRegion::Ellipse));
    }
};

// Records `frames` frames of the display into an MP4 file with x264 (lossless quantizer) and
// decodes its last frame with ffmpeg: RGB, one uint32 0xRRGGBB per pixel.
std::optional<std::vector<uint32_t>> recordAndDecodeLastFrame(const std::string& properties,
                                                              int frames) {
    char pattern[] = "/tmp/mivolt-display-test-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return std::nullopt;
    close(fd);
    const std::string file = std::string(pattern);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        ("mivoltdisplaysrc " + properties +
         " skip-unchanged=false num-buffers=" + std::to_string(frames) +
         " ! videoconvert ! video/x-raw,format=I420 ! x264enc pass=qual quantizer=0 "
         "speed-preset=ultrafast ! mp4mux ! filesink location=" +
         file)
            .c_str(),
        &error);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok) {
        unlink(file.c_str());
        ADD_FAILURE() << "the recording did not end";
        return std::nullopt;
    }
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file), "-f", "rawvideo",
                            "-pix_fmt", "rgb24", "-"});
    ffmpeg.waitForFinished(30000);
    const QByteArray rgb = ffmpeg.readAllStandardOutput();
    unlink(file.c_str());
    const qsizetype frameBytes = qsizetype(screenWidth) * screenHeight * 3;
    if (ffmpeg.exitCode() != 0 || rgb.size() < frameBytes) {
        ADD_FAILURE() << "ffmpeg decoded nothing: " << ffmpeg.readAllStandardError().toStdString();
        return std::nullopt;
    }
    const auto* last = reinterpret_cast<const uint8_t*>(rgb.constData()) +
                       (rgb.size() / frameBytes - 1) * frameBytes;
    std::vector<uint32_t> pixels(size_t(screenWidth) * screenHeight);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(last[3 * i]) << 16 | uint32_t(last[3 * i + 1]) << 8 | last[3 * i + 2];
    return pixels;
}

// Within what the 4:2:0 conversion there and back changes in a flat area.
bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 8)
            return false;
    return true;
}

void runCommand(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Beneath a round window of ours the recorded file shows what is beneath it: the desktop's
// background, however the desktop draws it, and a window of another process below; outside the
// disc the screen as it is. Never the black square the server's own copy of our window leaves.
TEST(DisplaySource, ShowsWhatLiesBeneathARoundWindowOfOurs) {
    xcb_connection_t* c = xcb_connect(display().c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char name[] = "_XROOTPMAP_ID";
    XcbAtom wallpaperAtom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
    // A published wallpaper: a 64x64 pixmap in one colour.
    const uint32_t wallpaperColour = 0x993366;
    const xcb_pixmap_t wallpaper = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, wallpaper, screen->root, 64, 64);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, wallpaper, XCB_GC_FOREGROUND, &wallpaperColour);
    const xcb_rectangle_t all{0, 0, 64, 64};
    xcb_poly_fill_rectangle(c, wallpaper, gc, 1, &all);
    // A tile for the root's own background: vertical stripes, 8 pixels of each colour.
    char xbm[] = "/tmp/mivolt-stripes-XXXXXX";
    const int fd = mkstemp(xbm);
    ASSERT_GE(fd, 0);
    std::string bits =
        "#define s_width 16\n#define s_height 16\nstatic unsigned char s_bits[] = {\n";
    for (int row = 0; row < 16; ++row)
        bits += row ? ", 0xff, 0x00" : "0xff, 0x00";
    bits += "};\n";
    ASSERT_EQ(write(fd, bits.data(), bits.size()), ssize_t(bits.size()));
    close(fd);
    const uint32_t stripeA = 0xc02020, stripeB = 0x2020c0;
    const auto stripes = [&](int x, int) { return x % 16 < 8 ? stripeA : stripeB; };

    OtherProcessWindow below(display(), 180, 130, 70, 80, 0xff8000);
    ASSERT_TRUE(below.ready());
    RoundWindow panel(QRect(200, 150, 160, 160), QColor(255, 0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    struct Desktop {
        const char* what;
        std::string command; // paints the root
        bool published;      // the wallpaper pixmap is the root's background, and published
        std::function<uint32_t(int, int)> background;
    };
    const std::string xsetroot = "DISPLAY=" + display() + " xsetroot ";
    const Desktop desktops[] = {
        {"solid root colour", xsetroot + "-solid '#336699'", false,
         [](int, int) { return 0x336699u; }},
        {"tiled root pixmap", xsetroot + "-fg '#c02020' -bg '#2020c0' -bitmap " + xbm, false,
         stripes},
        {"published wallpaper", "true", true, [&](int, int) { return wallpaperColour; }},
    };
    struct Point {
        const char* what;
        int x, y;
        bool other; // the other process's window shows there
    };
    const Point points[] = {
        {"centre of the disc", 282, 230, false},
        {"in the disc, right", 340, 226, false},
        {"in the disc, over the other window", 226, 202, true},
        {"corner outside the disc, over the other window", 205, 156, true},
        {"corner outside the disc", 354, 306, false},
        {"corner outside the disc, top right", 355, 155, false},
    };
    for (const Desktop& desktop : desktops) {
        SCOPED_TRACE(desktop.what);
        runCommand(desktop.command);
        if (desktop.published) {
            // As a desktop that sets a wallpaper does.
            xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &wallpaper);
            xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, wallpaperAtom->atom,
                                XCB_ATOM_PIXMAP, 32, 1, &wallpaper);
        } else
            xcb_delete_property(c, screen->root, wallpaperAtom->atom);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const auto frame = recordAndDecodeLastFrame(
            "display-name=" + display() + " exclude-current-process=true", 10);
        ASSERT_TRUE(frame);
        for (const Point& p : points) {
            const uint32_t expected = p.other ? 0xff8000u : desktop.background(p.x, p.y);
            const uint32_t got = (*frame)[size_t(p.y) * screenWidth + p.x];
            EXPECT_TRUE(near(got, expected)) << p.what << " at " << p.x << "," << p.y << ": "
                                             << std::hex << got << " instead of " << expected;
        }
        // Without leaving our windows out, the disc is ours and the corners are as before.
        const auto plain = recordAndDecodeLastFrame("display-name=" + display(), 3);
        ASSERT_TRUE(plain);
        EXPECT_TRUE(near((*plain)[230 * screenWidth + 282], 0xff0000));
        EXPECT_TRUE(near((*plain)[306 * screenWidth + 354], desktop.background(354, 306)));
    }
    xcb_delete_property(c, screen->root, wallpaperAtom->atom);
    runCommand(xsetroot + "-solid black");
    unlink(xbm);
    xcb_free_pixmap(c, wallpaper);
    xcb_free_gc(c, gc);
    xcb_disconnect(c);
}

// Content that changes at every frame time (30 a second), drawn just after each frame time (where
// a change is reported after the tick) or just before it. The source takes the picture of frame
// time k at k or, when nothing changed yet, as soon as a change comes until half a frame time
// later: every picture drawn for a frame time is in the file, or the source counted the frame
// time it lost.
TEST(DisplaySource, EveryChangedFrameTimeIsRecordedOrCounted) {
    const GstClockTime frameTime = GST_SECOND / 30;
    for (GstClockTimeDiff phase : {GstClockTimeDiff(GST_MSECOND), -GstClockTimeDiff(GST_MSECOND)}) {
        SCOPED_TRACE(phase > 0 ? "drawn just after the frame times" : "just before them");
        OtherProcessWindow content(display(), 0, 0, screenWidth, screenHeight, QString("counter"));
        ASSERT_TRUE(content.ready());
        char pattern[] = "/tmp/mivolt-display-test-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        const std::string file = pattern;
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(
            ("mivoltdisplaysrc name=source display-name=" + display() +
             " num-buffers=150 ! videoconvert ! video/x-raw,format=I420 ! x264enc pass=qual "
             "quantizer=0 speed-preset=ultrafast tune=zerolatency ! mp4mux ! filesink location=" +
             file)
                .c_str(),
            &error);
        ASSERT_EQ(error, nullptr) << error->message;
        // The system clock (the monotonic one) paces the source; its frame times are the base
        // time plus whole frame times.
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        const GstClockTime base = gst_element_get_base_time(pipeline);
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        const GstClockTime next = base + ((now - base) / frameTime + 2) * frameTime;
        content.tell("START " + QByteArray::number(qulonglong(GstClockTimeDiff(next) + phase)));

        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* end = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
        gst_message_unref(end);
        gst_object_unref(bus);
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
        guint64 dropped = 0, skipped = 0;
        g_object_get(source, "dropped-frames", &dropped, "skipped-frames", &skipped, nullptr);
        gst_object_unref(source);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);

        // When each picture was on the screen: from when the server had drawn it until the
        // next one was sent.
        // A picture the server took long to draw (a busy machine) says that it may as well have
        // been late with the source's copy, which the source cannot see.
        struct Shown {
            GstClockTime from, until = GST_CLOCK_TIME_NONE;
            bool prompt = true; // drawn within a quarter frame time, and so was the next one
        };
        std::vector<Shown> shown(1, Shown{0});
        for (const QByteArray& line : content.finish().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 3 || f[0].toULong() != shown.size())
                continue;
            const GstClockTime sent = f[1].toULongLong(), drawn = f[2].toULongLong();
            const bool prompt = drawn - sent < frameTime / 4;
            shown.back().until = sent;
            shown.back().prompt = shown.back().prompt && prompt;
            shown.push_back({drawn, GST_CLOCK_TIME_NONE, prompt});
        }
        ASSERT_GT(shown.size(), 100u);

        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
                     {"-v", "error", "-i", QString::fromStdString(file), "-vf", "crop=2:2:320:240",
                      "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ffmpeg.waitForFinished(60000);
        unlink(file.c_str());
        const QByteArray rgb = ffmpeg.readAllStandardOutput();
        ASSERT_EQ(ffmpeg.exitCode(), 0);
        // The pictures in the file, from the centre's colour (picture numbers mod 256).
        std::vector<size_t> recorded;
        for (qsizetype i = 0; i + 12 <= rgb.size(); i += 12) {
            const size_t low = uint8_t(rgb[i]) / 16 + 16 * (uint8_t(rgb[i + 1]) / 16);
            const size_t last = recorded.empty() ? 0 : recorded.back();
            recorded.push_back(last + (low - last % 256 + 256) % 256);
        }
        ASSERT_GT(recorded.size(), 100u);
        // Every picture between the first and the last one recorded that belongs to a frame time
        // (the nearest one to when it was drawn) and stayed on the screen a quarter of a frame
        // time past the moment the source is to take it: that frame time, or when it was drawn.
        guint64 lost = 0;
        for (size_t p = recorded.front() + 1; p < recorded.back() && p + 1 < shown.size(); ++p) {
            const GstClockTime from = shown[p].from - base, until = shown[p].until - base;
            const GstClockTime frame = (from + frameTime / 2) / frameTime * frameTime;
            if (std::max(frame, from) + frameTime / 4 > until || !shown[p].prompt)
                continue; // replaced too soon to be any frame time's picture, or the server slow
            lost += std::find(recorded.begin(), recorded.end(), p) == recorded.end();
        }
        EXPECT_LE(lost, dropped) << recorded.size() << " frames, " << skipped
                                 << " frame times skipped";
    }
}

TEST(DisplaySource, WithoutCompositeRecordsThePlainScreenAndSaysSoOnce) {
    XServer plain({"-extension", "Composite"});
    ASSERT_FALSE(plain.name().empty());
    OtherProcessWindow window(plain.name(), 100, 100, 200, 100, 0xff8000);
    ASSERT_TRUE(window.ready());
    Capture capture("display-name=" + plain.name() + " exclude-current-process=true");
    ASSERT_TRUE(capture.open());
    EXPECT_FALSE(capture.exclusionPossible());
    ASSERT_TRUE(capture.waitFrames(15));
    const std::vector<GstMessage*> warnings = capture.stop();
    ASSERT_EQ(warnings.size(), 1u);
    const GstStructure* details = nullptr;
    gst_message_parse_warning_details(warnings[0], &details);
    ASSERT_NE(details, nullptr);
    gboolean possible = TRUE;
    EXPECT_TRUE(gst_structure_get_boolean(details, "exclusion-possible", &possible));
    EXPECT_FALSE(possible);
    for (GstMessage* m : warnings)
        gst_message_unref(m);
    const Frame last = capture.frames().back();
    EXPECT_EQ(last.at(150, 150), 0xff8000u);
    EXPECT_EQ(last.at(20, 20), 0u); // Xvfb's black root
}

// A display that goes away mid-recording ends the stream with an error, not with frozen frames.
TEST(DisplaySource, FailsWhenTheDisplayGoesAway) {
    for (const char* extension : {"+extension", "-extension"}) {
        SCOPED_TRACE(extension);
        XServer server({extension, "Composite"});
        ASSERT_FALSE(server.name().empty());
        Capture capture("display-name=" + server.name() + " exclude-current-process=true");
        ASSERT_TRUE(capture.open());
        ASSERT_TRUE(capture.waitFrames(3));
        server.stop();
        GstMessage* error = capture.waitError();
        ASSERT_NE(error, nullptr);
        gst_message_unref(error);
        capture.stop();
    }
}

// Frames keep coming at the rate while nothing is copied; a change is copied and seen.
TEST(DisplaySource, StaticScreenIsNotCopiedAgain) {
    OtherProcessWindow pattern(display(), 0, 0, screenWidth, screenHeight, patternA, patternB,
                               square);
    ASSERT_TRUE(pattern.ready());
    for (bool exclude : {true, false}) {
        SCOPED_TRACE(exclude ? "composed" : "plain copy");
        // A frame every frame time, the same picture again.
        Capture capture(std::string("display-name=") + display() + " skip-unchanged=false" +
                        " exclude-current-process=" + (exclude ? "true" : "false"));
        ASSERT_TRUE(capture.open());
        ASSERT_TRUE(capture.waitFrames(25));
        std::vector<Frame> frames = capture.frames();
        // The first frames may include the windows repainting after being redirected.
        EXPECT_EQ(frames[5].copied, frames[24].copied);
        EXPECT_LE(frames[24].copied, 3u);
        const GstClockTime frameTime = GST_SECOND / 30;
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_GT(frames[i].pts, frames[i - 1].pts);
        // Paced by the clock: never faster than the rate.
        EXPECT_GE(frames[24].pts - frames[5].pts, 19 * frameTime * 9 / 10);

        OtherProcessWindow change(display(), 200, 200, 50, 50, 0xff8000);
        ASSERT_TRUE(change.ready());
        ASSERT_TRUE(capture.waitFrames(40));
        capture.stop();
        frames = capture.frames();
        EXPECT_GT(frames.back().copied, frames[24].copied);
        EXPECT_EQ(frames.back().at(225, 225), 0xff8000u);
        EXPECT_EQ(frames.back().at(100, 100), patternAt(100, 100));
    }
}

// The source's few frames are each filled with what changed since that one was last filled:
// whichever of them comes next, it shows the screen of its time, nothing an older one left.
TEST(DisplaySource, EveryFrameShowsTheScreenOfItsTime) {
    OtherProcessWindow pattern(display(), 0, 0, screenWidth, screenHeight, patternA, patternB,
                               square);
    ASSERT_TRUE(pattern.ready());
    for (bool exclude : {true, false}) {
        SCOPED_TRACE(exclude ? "composed" : "plain copy");
        Capture capture(std::string("display-name=") + display() + " skip-unchanged=false" +
                        " exclude-current-process=" + (exclude ? "true" : "false"));
        ASSERT_TRUE(capture.open());
        ASSERT_TRUE(capture.waitFrames(3));
        // More changes than the source has frames, each one window shown and then gone.
        constexpr int steps = 9;
        const auto centre = [](int step) { return QPoint(35 + 60 * step, 75 + 30 * (step % 3)); };
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(step);
            OtherProcessWindow mark(display(), centre(step).x() - 15, centre(step).y() - 15, 30, 30,
                                    0xff8000);
            ASSERT_TRUE(mark.ready());
            ASSERT_TRUE(capture.waitFrames(capture.frames().size() + 10));
            const Frame last = capture.frames().back();
            EXPECT_EQ(last.at(centre(step).x(), centre(step).y()), 0xff8000u);
            for (int before = 0; before < step; ++before) {
                const QPoint p = centre(before);
                EXPECT_EQ(last.at(p.x(), p.y()), patternAt(p.x(), p.y())) << "left by " << before;
            }
        }
        capture.stop();
    }
}

// By default (skip-unchanged) a static screen gets a frame twice a second only, each on a frame
// time; a change goes out at once, and so does a frame asked for with push-frame.
TEST(DisplaySource, SkipUnchangedSendsChangesAndAHeartbeat) {
    OtherProcessWindow pattern(display(), 0, 0, screenWidth, screenHeight, patternA, patternB,
                               square);
    ASSERT_TRUE(pattern.ready());
    Capture capture("display-name=" + display() + " exclude-current-process=true");
    ASSERT_TRUE(capture.open());
    // The first frames may include the pattern repainting after being redirected.
    ASSERT_TRUE(capture.waitFrames(6));
    std::vector<Frame> frames = capture.frames();
    const GstClockTime frameTime = GST_SECOND / 30;
    EXPECT_GE(frames[5].pts - frames[4].pts, GST_SECOND * 45 / 100);
    EXPECT_LE(frames[5].pts - frames[4].pts, GST_SECOND / 2 + frameTime);
    for (const Frame& f : frames)
        EXPECT_EQ(f.pts % frameTime, 0u) << f.pts;
    capture.pushFrame();
    ASSERT_TRUE(capture.waitFrames(frames.size() + 1));
    std::vector<Frame> pushed = capture.frames();
    EXPECT_LE(pushed[frames.size()].pts - frames.back().pts, GST_SECOND * 45 / 100)
        << "push-frame waited for the heartbeat";
    EXPECT_EQ(pushed[frames.size()].pixels, frames.back().pixels);
    OtherProcessWindow change(display(), 200, 200, 50, 50, 0xff8000);
    ASSERT_TRUE(change.ready());
    ASSERT_TRUE(capture.waitFrames(pushed.size() + 2));
    capture.stop();
    frames = capture.frames();
    EXPECT_EQ(frames.back().at(225, 225), 0xff8000u);
}

void warpPointer(int x, int y) {
    xcb_connection_t* c = xcb_connect(display().c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, int16_t(x), int16_t(y));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Pixels around (x, y) that differ from the pattern.
int marked(const Frame& frame, int x, int y) {
    int n = 0;
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx)
            n += frame.at(x + dx, y + dy) != patternAt(x + dx, y + dy);
    return n;
}

TEST(DisplaySource, DrawsThePointerWhenAsked) {
    OtherProcessWindow pattern(display(), 0, 0, screenWidth, screenHeight, patternA, patternB,
                               square);
    ASSERT_TRUE(pattern.ready());
    const int x1 = 2 * square + 16, y1 = 2 * square + 16, x2 = 8 * square + 16,
              y2 = 6 * square + 16;
    for (bool exclude : {true, false}) {
        SCOPED_TRACE(exclude ? "composed" : "plain copy");
        warpPointer(x1, y1);
        {
            Capture hidden("display-name=" + display() + " show-pointer=false");
            ASSERT_TRUE(hidden.open());
            ASSERT_TRUE(hidden.waitFrames(3));
            hidden.stop();
            EXPECT_EQ(marked(hidden.frames().back(), x1, y1), 0);
        }
        // At a constant rate, so that the frames to wait for come soon.
        Capture shown(std::string("display-name=") + display() +
                      " show-pointer=true skip-unchanged=false" +
                      " exclude-current-process=" + (exclude ? "true" : "false"));
        ASSERT_TRUE(shown.open());
        ASSERT_TRUE(shown.waitFrames(10));
        EXPECT_GT(marked(shown.frames().back(), x1, y1), 10);
        warpPointer(x2, y2);
        ASSERT_TRUE(shown.waitFrames(20));
        shown.stop();
        const std::vector<Frame> frames = shown.frames();
        EXPECT_EQ(marked(frames.back(), x1, y1), 0);
        EXPECT_GT(marked(frames.back(), x2, y2), 10);
        // A moving pointer is drawn into the last copy, not captured anew.
        EXPECT_EQ(frames.back().copied, frames[9].copied);
    }
}

} // namespace

// Qt's windows go to an X server of the test's own, so it is started before the application.
int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    registerDisplayElements();
    if (listing)
        return RUN_ALL_TESTS();
    XServer server({});
    if (server.name().empty()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    mainServer = &server;
    qputenv("DISPLAY", QByteArray::fromStdString(server.name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
