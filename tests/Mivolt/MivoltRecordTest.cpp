// The mivolt-record sample (and the app's start-up) as child processes, as a user runs them.
#include "DisplayFrameTimes.h"
#include "MediaProbe.h"
#include "Mivolt/MVBundleRecovery.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

const QString recordPath = QStringLiteral(MIVOLT_RECORD_PATH);
const QString appPath = QStringLiteral(MIVOLT_VELNOR_PATH);
const QString launcherPath = QStringLiteral(MIVOLT_LAUNCHER_PATH);

// The top-level boxes of an MP4 file, in file order.
QStringList topLevelBoxes(const QString& path) {
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    while (!file.atEnd()) {
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        if (size == 1 && header.size() == 16)
            size = qFromBigEndian<quint64>(header.constData() + 8);
        else if (size == 0)
            size = quint64(file.size() - file.pos() + header.size());
        boxes << QString::fromLatin1(header.mid(4, 4));
        if (size < 8 || !file.seek(file.pos() - header.size() + qint64(size)))
            break;
    }
    return boxes;
}

// A finished MP4: one index for the whole file, no fragments.
void expectFinishedMp4(const QString& path) {
    const QStringList boxes = topLevelBoxes(path);
    EXPECT_FALSE(boxes.contains(u"moof"_qs))
        << path.toStdString() << " " << boxes.join(u' ').toStdString();
    EXPECT_EQ(boxes.count(u"moov"_qs), 1)
        << path.toStdString() << " " << boxes.join(u' ').toStdString();
}

QJsonObject manifestOf(const QString& bundle) {
    QFile file(QDir(bundle).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// An X server of the test's own (Xvfb picks a free display number and reports it).
class PrivateXServer {
public:
    PrivateXServer() {
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x720x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                     QStringLiteral("+extension"), QStringLiteral("Composite")});
        while (xvfb_.waitForReadyRead(10000)) {
            output_ += xvfb_.readAllStandardOutput();
            if (output_.endsWith('\n'))
                break;
        }
    }
    ~PrivateXServer() {
        xvfb_.kill();
        xvfb_.waitForFinished();
    }
    // Empty when it did not start.
    QString display() const {
        return output_.endsWith('\n') ? u':' + QString::fromLatin1(output_.trimmed()) : QString();
    }
    void kill() {
        xvfb_.kill();
        xvfb_.waitForFinished();
    }

private:
    QProcess xvfb_;
    QByteArray output_;
};

class MivoltRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        QDir(tmp_.path()).mkdir(QStringLiteral("runtime"));
        QFile::setPermissions(tmp_.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("MIVOLT_TEST_DEVICES"), QStringLiteral("1"));
        env_.insert(QStringLiteral("TMPDIR"), tmp_.path());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp_.filePath(QStringLiteral("runtime")));
        env_.remove(QStringLiteral("MIVOLT_TEST_FAILURE"));
        env_.remove(QStringLiteral("QT_QPA_PLATFORM")); // the executables pick xcb themselves
        process_.setProcessEnvironment(env_);
        process_.setProgram(recordPath);
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Runs to the end; returns the exit code (-1 on a crash; a hang is ctest's timeout).
    int run(const QStringList& arguments) {
        process_.setArguments(arguments);
        process_.start();
        if (!process_.waitForFinished(-1) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        out_ = QString::fromLocal8Bit(process_.readAllStandardOutput());
        err_ = QString::fromLocal8Bit(process_.readAllStandardError());
        return process_.exitCode();
    }

    // Starts a long recording and waits until it records.
    void startRecording(const QStringList& extra = {}) {
        err_.clear();
        process_.setArguments(QStringList{QStringLiteral("--seconds"), QStringLiteral("60"),
                                          QStringLiteral("--camera"), QStringLiteral("test-camera"),
                                          QStringLiteral("--microphone"),
                                          QStringLiteral("test-microphone")} +
                              extra);
        process_.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                err_ += QString::fromLocal8Bit(process_.readAllStandardError());
                return err_.contains(u"Recording to ") || process_.state() == QProcess::NotRunning;
            },
            30000));
        ASSERT_EQ(process_.state(), QProcess::Running) << err_.toStdString();
    }

    // Waits for the end of a process started by startRecording().
    void waitForEnd() {
        ASSERT_TRUE(process_.waitForFinished(-1));
        out_ = QString::fromLocal8Bit(process_.readAllStandardOutput());
        err_ += QString::fromLocal8Bit(process_.readAllStandardError());
    }

    // A bundle left by a recording killed after about three seconds.
    QString killedBundle(const QString& name) {
        const QString bundle = tmp_.filePath(name);
        startRecording({QStringLiteral("--output"), bundle});
        QTest::qWait(3000); // the length of the recording
        process_.kill();
        process_.waitForFinished(-1);
        return bundle;
    }

    QString lastLine() const {
        const QStringList lines = out_.trimmed().split(u'\n');
        return lines.isEmpty() ? QString() : lines.last();
    }
    // The lines on standard error that the executable wrote itself (Qt may add its own).
    QStringList ownErrorLines(const QString& executable) const {
        return err_.split(u'\n', Qt::SkipEmptyParts)
            .filter(QRegularExpression(u'^' + QRegularExpression::escape(executable) + u": "_qs));
    }

    QTemporaryDir tmp_;
    QProcessEnvironment env_;
    QProcess process_;
    QString out_;
    QString err_;
};

TEST_F(MivoltRecordTest, ListsEverySource) {
    ASSERT_EQ(run({QStringLiteral("--list")}), 0) << err_.toStdString();
    const QStringList lines = out_.split(u'\n', Qt::SkipEmptyParts);
    auto has = [&](const QString& prefix) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return l.startsWith(prefix); });
    };
    EXPECT_TRUE(has(QStringLiteral("display\t"))) << out_.toStdString();
    EXPECT_TRUE(has(QStringLiteral("camera\ttest-camera\tTest Camera\tavailable")));
    EXPECT_TRUE(has(QStringLiteral("microphone\ttest-microphone\tTest Microphone\tavailable")));
    EXPECT_TRUE(has(QStringLiteral("microphone\tnull_mic\t")));
}

TEST_F(MivoltRecordTest, ListsWithoutAnAudioServer) {
    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("PULSE_SERVER"), u"unix:"_qs + tmp_.filePath(u"no-server"_qs));
    process_.setProcessEnvironment(env);
    ASSERT_EQ(run({QStringLiteral("--list")}), 0) << err_.toStdString();
    EXPECT_TRUE(out_.contains(u"display\t")) << out_.toStdString();
    EXPECT_TRUE(out_.contains(u"camera\ttest-camera\t"));
    EXPECT_FALSE(out_.contains(u"null_mic"));
}

TEST_F(MivoltRecordTest, RecordsForSecondsAndPrintsTheBundle) {
    ASSERT_EQ(run({QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("--camera"),
                   QStringLiteral("test-camera"), QStringLiteral("--microphone"),
                   QStringLiteral("test-microphone")}),
              0)
        << err_.toStdString();
    const QString bundle = lastLine();
    EXPECT_TRUE(bundle.startsWith(tmp_.path())) << bundle.toStdString();
    EXPECT_TRUE(bundle.endsWith(u".mivolt"));
    // Named after the local start time with its offset, without colons.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(/\d{4}-\d\d-\d\dT\d{6}(Z|[+-]\d{4})\.mivolt$)"))
            .match(bundle)
            .hasMatch())
        << bundle.toStdString();
    // Each file (from the recording's start, its t = 0, to its end) within a frame of the
    // seconds asked for, plus the frame its length is counted in (the display is sampled every
    // 1/30 s; an AAC frame is shorter).
    constexpr double frame = 1.0 / 30;
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const auto probe = MediaProbe::of(QDir(bundle).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(probe) << name;
        EXPECT_NEAR(probe->duration, 3.0, frame + frame) << name;
    }
}

TEST_F(MivoltRecordTest, BadArgumentsExitWithTwo) {
    const QString bundle = tmp_.path();
    const QStringList cases[] = {
        {},
        {QStringLiteral("--bogus")},
        {QStringLiteral("--seconds"), QStringLiteral("soon")},
        {QStringLiteral("--seconds"), QStringLiteral("-1")},
        {QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--display"),
         QStringLiteral("primary")},
        {QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--camera"), QString()},
        {QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--microphone"),
         QString()},
        {QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--output"), QString()},
        {QStringLiteral("--list"), QStringLiteral("--seconds"), QStringLiteral("2")},
        {QStringLiteral("--repair")},
        {QStringLiteral("--repair"), QString()},
        {QStringLiteral("--repair"), bundle, QStringLiteral("--seconds"), QStringLiteral("2")},
        {QStringLiteral("stray")},
        // A number with spaces around it, an option given twice (neither value silently wins),
        // the root as the new bundle, a line break that would split the printed path.
        {QStringLiteral("--seconds"), QStringLiteral(" 1 ")},
        {QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--seconds"),
         QStringLiteral("2")},
        {QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--camera"),
         QStringLiteral("a"), QStringLiteral("--camera"), QStringLiteral("b")},
        {QStringLiteral("--list"), QStringLiteral("--list")},
        {QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--output"),
         QStringLiteral("/")},
        {QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--output"),
         tmp_.filePath(QStringLiteral("new\nline.mivolt"))},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(ownErrorLines(QStringLiteral("mivolt-record")).size(), 1) << err_.toStdString();
        EXPECT_TRUE(out_.isEmpty());
    }
}

// Help and the version need nothing; everything else says what is missing, in one line, and
// exits with a failure (never Qt's abort). A display name that names a socket that does not exist
// stands for an X server that is not running.
TEST_F(MivoltRecordTest, WithoutADisplayOneLineAndAFailure) {
    struct Case {
        QString program;
        QStringList arguments;
        int exitCode;
        QString output; // on standard output, for 0
    };
    const QString record = QStringLiteral("mivolt-record");
    const QString app = QStringLiteral("MivoltApp-Velnor");
    const QString launcher = QStringLiteral("MivoltApp");
    const Case cases[] = {
        {recordPath, {QStringLiteral("--help")}, 0, QStringLiteral("--repair <dir>")},
        {recordPath, {QStringLiteral("--version")}, 0, QStringLiteral("mivolt-record 1.")},
        {recordPath, {QStringLiteral("--bogus")}, 2, {}},
        {recordPath, {QStringLiteral("--list")}, 1, {}},
        {recordPath, {QStringLiteral("--seconds"), QStringLiteral("1")}, 1, {}},
        {appPath, {QStringLiteral("--help")}, 0, QStringLiteral("--version")},
        {appPath, {QStringLiteral("--version")}, 0, QStringLiteral("MivoltApp-Velnor 1.")},
        {appPath, {}, 1, {}},
        {launcherPath, {QStringLiteral("--help")}, 0, QStringLiteral("--chooser")},
        {launcherPath, {QStringLiteral("--version")}, 0, QStringLiteral("MivoltApp 1.")},
        {launcherPath, {}, 1, {}},
        {launcherPath, {QStringLiteral("--chooser")}, 1, {}},
    };
    const QString noServer = tmp_.filePath(QStringLiteral("no-x-server")) + u":0"_qs;
    for (const QString& display : {QString(), noServer}) {
        QProcessEnvironment env = env_;
        if (display.isEmpty())
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), display);
        process_.setProcessEnvironment(env);
        for (const Case& c : cases) {
            SCOPED_TRACE((c.program + u' ' + c.arguments.join(u' ') + u" DISPLAY="_qs + display)
                             .toStdString());
            process_.setProgram(c.program);
            ASSERT_EQ(run(c.arguments), c.exitCode) << err_.toStdString();
            if (c.exitCode == 0) {
                EXPECT_TRUE(out_.contains(c.output)) << out_.toStdString();
                continue;
            }
            const QStringList lines = ownErrorLines(c.program == recordPath     ? record
                                                    : c.program == launcherPath ? launcher
                                                                                : app);
            ASSERT_EQ(lines.size(), 1) << err_.toStdString();
            if (c.exitCode == 1) {
                const QString expected =
                    display.isEmpty()
                        ? QStringLiteral("DISPLAY is not set")
                        : QStringLiteral("cannot connect to the X display \"%1\"").arg(display);
                EXPECT_TRUE(lines[0].contains(expected)) << lines[0].toStdString();
            }
        }
    }
}

// In a Wayland session the app's windows need XWayland, whatever Qt plugins are installed:
// without an X display it says so in one line (never Qt's abort); mivolt-record needs no X
// display there (the portal needs none), and with one it uses it. The Wayland socket named here
// does not exist, so a Wayland connection cannot be what makes a case pass.
TEST_F(MivoltRecordTest, InAWaylandSessionTheWindowsNeedXWaylandAndTheRecorderNoXDisplay) {
    struct Case {
        QString program;
        QStringList arguments;
        bool xDisplay;
        int exitCode;
        QString text; // in the one error line for 1, on standard output for 0
    };
    const Case cases[] = {
        {appPath, {}, false, 1, QStringLiteral("needs XWayland")},
        {recordPath,
         {QStringLiteral("--permissions")},
         false,
         0,
         QStringLiteral("accessibility\tauthorized")},
        {recordPath,
         {QStringLiteral("--permissions")},
         true,
         0,
         QStringLiteral("accessibility\tauthorized")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.program + u' ' + c.arguments.join(u' ') +
                      (c.xDisplay ? u" with DISPLAY"_qs : u" without DISPLAY"_qs))
                         .toStdString());
        QProcessEnvironment env = env_;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"),
                   tmp_.filePath(QStringLiteral("no-wayland-0")));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp_.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!c.xDisplay)
            env.remove(QStringLiteral("DISPLAY"));
        process_.setProcessEnvironment(env);
        process_.setProgram(c.program);
        ASSERT_EQ(run(c.arguments), c.exitCode) << err_.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(out_.contains(c.text)) << out_.toStdString();
            continue;
        }
        const QStringList lines = ownErrorLines(QStringLiteral("MivoltApp-Velnor"));
        ASSERT_EQ(lines.size(), 1) << err_.toStdString();
        EXPECT_TRUE(lines[0].contains(c.text)) << lines[0].toStdString();
    }
}

TEST_F(MivoltRecordTest, RefusesAnOutputThatExists) {
    QDir(tmp_.path()).mkdir(QStringLiteral("taken"));
    QFile keep(QDir(tmp_.path()).filePath(QStringLiteral("taken/keep")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    EXPECT_EQ(run({QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--camera"),
                   QStringLiteral("test-camera"), QStringLiteral("--microphone"),
                   QStringLiteral("test-microphone"), QStringLiteral("--output"),
                   QDir(tmp_.path()).filePath(QStringLiteral("taken"))}),
              1);
    EXPECT_FALSE(err_.isEmpty());
    EXPECT_EQ(QDir(QDir(tmp_.path()).filePath(QStringLiteral("taken")))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("keep")});
}

TEST_F(MivoltRecordTest, RefusesATemporaryDirectoryThatDoesNotExist) {
    const QString missing = tmp_.filePath(QStringLiteral("missing"));
    const QString workingDirectory = tmp_.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(workingDirectory));
    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("TMPDIR"), missing);
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(workingDirectory);
    EXPECT_EQ(run({QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--camera"),
                   QStringLiteral("test-camera"), QStringLiteral("--microphone"),
                   QStringLiteral("test-microphone")}),
              1);
    const QStringList lines = ownErrorLines(QStringLiteral("mivolt-record"));
    ASSERT_EQ(lines.size(), 1) << err_.toStdString();
    EXPECT_TRUE(lines[0].contains(u"TMPDIR") && lines[0].contains(missing))
        << lines[0].toStdString();
    EXPECT_TRUE(
        QDir(workingDirectory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(MivoltRecordTest, TerminationSignalsStopCleanly) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        ASSERT_NO_FATAL_FAILURE(startRecording());
        QTest::qWait(2000); // the length of the recording
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        ASSERT_NO_FATAL_FAILURE(waitForEnd());
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0) << err_.toStdString();
        ASSERT_TRUE(lastLine().startsWith(tmp_.path())) << out_.toStdString();
        for (const char* name : {"display.mp4", "webcam.mp4"}) {
            const QString file = QDir(lastLine()).filePath(QString::fromLatin1(name));
            const auto probe = MediaProbe::of(file);
            ASSERT_TRUE(probe) << name;
            EXPECT_NEAR(probe->duration, 2.0, 0.6) << name;
            expectFinishedMp4(file);
        }
    }
}

TEST_F(MivoltRecordTest, KilledRecordingStaysPlayableAndIsRepaired) {
    const QString bundle = killedBundle(QStringLiteral("killed.mivolt"));
    std::map<std::pair<std::string, QString>, int> frames; // (file, stream type)
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const auto probe = MediaProbe::of(QDir(bundle).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(probe) << name << " is not playable";
        for (const MediaProbe::Stream& s : probe->streams) {
            EXPECT_GE(s.duration, 2.0) << name << " " << s.type.toStdString();
            // The camera's frames come at a constant rate; the static screen's only when
            // they change and twice a second.
            if (s.type == u"video" && std::string(name) == "webcam.mp4") {
                EXPECT_GE(s.frames, 2 * 30) << name;
            }
            frames[{name, s.type}] = s.frames;
        }
    }
    expectDisplayFrameTimes(videoFrameTimes(QDir(bundle).filePath(QStringLiteral("display.mp4"))));
    ASSERT_FALSE(manifestOf(bundle).contains(u"endTime")) << "a killed recording has no end";

    process_.setProcessEnvironment(env_);
    const int status = run({QStringLiteral("--repair"), bundle});
    EXPECT_EQ(status, 0) << err_.toStdString();
    EXPECT_EQ(out_, u"recovered: "_qs + bundle + u'\n');
    expectDisplayFrameTimes(videoFrameTimes(QDir(bundle).filePath(QStringLiteral("display.mp4"))));
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const QString file = QDir(bundle).filePath(QString::fromLatin1(name));
        expectFinishedMp4(file);
        const auto probe = MediaProbe::of(file);
        ASSERT_TRUE(probe) << name;
        // Nothing recorded is dropped; the AAC encoder's priming frame, which the killed file
        // still plays, is cut by an edit list once finished.
        for (const MediaProbe::Stream& s : probe->streams) {
            const int priming = s.type == u"audio" ? 1 : 0;
            const int killed = frames[{name, s.type}];
            EXPECT_GE(s.frames, killed - priming) << name << " " << s.type.toStdString();
        }
    }
    EXPECT_EQ(manifestOf(bundle)[u"state"].toString(), u"recovered");
    EXPECT_TRUE(manifestOf(bundle).contains(u"endTime"));

    EXPECT_EQ(run({QStringLiteral("--repair"), bundle}), 0);
    EXPECT_TRUE(out_.startsWith(u"not needed: "_qs + bundle)) << out_.toStdString();
}

TEST_F(MivoltRecordTest, RepairLeavesAloneWhatItMustNotTouch) {
    const QString recording = tmp_.filePath(QStringLiteral("recording.mivolt"));
    ASSERT_NO_FATAL_FAILURE(startRecording({QStringLiteral("--output"), recording}));
    QProcess repair;
    repair.setProcessEnvironment(env_);
    repair.start(recordPath, {QStringLiteral("--repair"), recording});
    ASSERT_TRUE(repair.waitForFinished(-1));
    const QString answer = QString::fromLocal8Bit(repair.readAllStandardOutput());
    EXPECT_EQ(answer, u"in use: "_qs + recording +
                          u" (a running recording writes into it; left alone)\n"_qs);
    EXPECT_EQ(repair.exitCode(), 1);
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(waitForEnd());
    EXPECT_EQ(process_.exitCode(), 0) << err_.toStdString();

    const QString empty = tmp_.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_EQ(run({QStringLiteral("--repair"), empty}), 1);
    EXPECT_TRUE(out_.startsWith(u"failed: "_qs + empty + u": "_qs)) << out_.toStdString();
}

// The X server dies mid-recording: the CLI finishes the files, says why and where they are,
// and exits with 1 (not Qt's silent exit).
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

// Windows of another process than the recorder (this one), in plain colours, on an X server's
// screen: override-redirect, so they lie where they are put.
class ColouredWindows {
public:
    explicit ColouredWindows(const QString& display)
        : connection_(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}
    ~ColouredWindows() { xcb_disconnect(connection_); }
    ColouredWindows(const ColouredWindows&) = delete;
    ColouredWindows& operator=(const ColouredWindows&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0; }
    bool hasComposite() {
        const xcb_query_extension_reply_t* e =
            xcb_get_extension_data(connection_, &xcb_composite_id);
        return e && e->present;
    }
    xcb_window_t add(int x, int y, int width, int height, uint32_t colour) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t w = xcb_generate_id(connection_);
        const uint32_t values[] = {colour, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(x),
                          int16_t(y), uint16_t(width), uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, w);
        roundTrip();
        return w;
    }
    // Whether the window's contents are kept off the screen for someone (Composite): only a
    // redirected window has a pixmap of its own to name.
    bool redirected(xcb_window_t window) {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
        std::unique_ptr<xcb_generic_error_t, FreeReply> error(xcb_request_check(
            connection_, xcb_composite_name_window_pixmap_checked(connection_, window, pixmap)));
        if (error)
            return false;
        xcb_free_pixmap(connection_, pixmap);
        return true;
    }
    void redirect(xcb_window_t window) {
        xcb_composite_redirect_window(connection_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        roundTrip();
    }

private:
    void roundTrip() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    xcb_connection_t* connection_;
};

// One decoded frame `seconds` into a video file: 0xRRGGBB per pixel, row by row.
std::vector<uint32_t> frameAt(const QString& file, double seconds, int width, int height) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                  QString::number(seconds), QStringLiteral("-i"), file, QStringLiteral("-frames:v"),
                  QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    const QByteArray rgb = ffmpeg.readAllStandardOutput();
    std::vector<uint32_t> pixels;
    if (ffmpeg.exitCode() != 0 || rgb.size() != qsizetype(width) * height * 3)
        return pixels;
    const auto* p = reinterpret_cast<const uint8_t*>(rgb.constData());
    pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
    return pixels;
}

// Within what 4:2:0 and the encoder change in a flat area.
bool nearColour(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 8)
            return false;
    return true;
}

// The recorder has no window of its own to leave out: it records the screen as shown, every
// window of others on it, and makes the X server keep no window's contents apart (a redirected
// window costs the server a composition of the screen at every change).
TEST_F(MivoltRecordTest, RecordsEveryWindowAndRedirectsNone) {
    PrivateXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    ColouredWindows windows(x.display());
    ASSERT_TRUE(windows.connected());
    ASSERT_TRUE(windows.hasComposite());
    const xcb_window_t back = windows.add(0, 0, 1280, 720, 0x3366cc);
    const xcb_window_t front = windows.add(400, 200, 320, 240, 0xe0a020);
    ASSERT_FALSE(windows.redirected(back));

    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("DISPLAY"), x.display());
    process_.setProcessEnvironment(env);
    const QString bundle = tmp_.filePath(QStringLiteral("plain.mivolt"));
    ASSERT_NO_FATAL_FAILURE(startRecording({QStringLiteral("--output"), bundle}));
    QTest::qWait(2000); // the length of the recording
    EXPECT_FALSE(windows.redirected(back));
    EXPECT_FALSE(windows.redirected(front));
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    ASSERT_NO_FATAL_FAILURE(waitForEnd());
    ASSERT_EQ(process_.exitCode(), 0) << err_.toStdString();

    const std::vector<uint32_t> frame =
        frameAt(QDir(bundle).filePath(QStringLiteral("display.mp4")), 1.0, 1280, 720);
    ASSERT_FALSE(frame.empty()) << "display.mp4 did not decode";
    const struct {
        const char* what;
        int x, y;
        uint32_t colour;
    } points[] = {
        {"the window at the back", 100, 100, 0x3366cc},
        {"the window at the back, bottom right", 1200, 680, 0x3366cc},
        {"the window in front", 560, 320, 0xe0a020},
    };
    for (const auto& p : points)
        EXPECT_TRUE(nearColour(frame[size_t(p.y) * 1280 + size_t(p.x)], p.colour))
            << p.what << ": " << std::hex << frame[size_t(p.y) * 1280 + size_t(p.x)];

    // The probe tells a redirected window from one that is not.
    windows.redirect(front);
    EXPECT_TRUE(windows.redirected(front));
}

TEST_F(MivoltRecordTest, XServerGoingAwayEndsTheRecordingWithAReason) {
    PrivateXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("DISPLAY"), x.display());
    process_.setProcessEnvironment(env);
    const QString bundle = tmp_.filePath(QStringLiteral("x-gone.mivolt"));
    ASSERT_NO_FATAL_FAILURE(startRecording({QStringLiteral("--output"), bundle}));
    QTest::qWait(2000); // the length of the recording
    x.kill();
    ASSERT_NO_FATAL_FAILURE(waitForEnd());
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 1);
    EXPECT_EQ(ownErrorLines(QStringLiteral("mivolt-record")),
              QStringList{u"mivolt-record: the X server went away; the recording was saved to "_qs +
                          bundle})
        << err_.toStdString();
    EXPECT_FALSE(err_.contains(u"The X11 connection broke")) << "Qt's own line, not ours";
    EXPECT_EQ(lastLine(), bundle);
    EXPECT_TRUE(manifestOf(bundle).contains(u"endTime"));
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const QString file = QDir(bundle).filePath(QString::fromLatin1(name));
        const auto probe = MediaProbe::of(file);
        ASSERT_TRUE(probe) << name << " is not playable";
        EXPECT_GE(probe->stream(u"video"_qs)->duration, 1.5) << name;
        expectFinishedMp4(file);
    }
}

// Without a display the app can show nothing: it says so on standard output and exits with 1.
TEST_F(MivoltRecordTest, TheAppSaysWhenTheXServerGoesAway) {
    PrivateXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("DISPLAY"), x.display());
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(appPath);
    ASSERT_TRUE(app.waitForStarted());
    // Launching has finished once the app says there is no tray host (there is none here).
    QString err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += QString::fromLocal8Bit(app.readAllStandardError());
            return err.contains(u"tray", Qt::CaseInsensitive) ||
                   app.state() == QProcess::NotRunning;
        },
        30000))
        << err.toStdString();
    x.kill();
    ASSERT_TRUE(app.waitForFinished(-1));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(app.readAllStandardOutput()),
              QStringLiteral("The X server went away.\n"));
}

// A recording killed in an earlier run is finished when the app has launched, and the app says so.
TEST_F(MivoltRecordTest, TheAppRecoversKilledRecordingsAtLaunch) {
    // Where the app's recordings go: the user's own folder of the temporary directory.
    const QString own = QStringLiteral("mivolt-%1").arg(::geteuid());
    ASSERT_TRUE(QDir(tmp_.path()).mkdir(own));
    ::chmod(QFile::encodeName(tmp_.filePath(own)).constData(), 0700);
    const QString bundle = killedBundle(own + QStringLiteral("/earlier-run.mivolt"));
    ASSERT_EQ(MVBundleRecovery::unfinishedBundles(tmp_.filePath(own)), QStringList{bundle});
    QProcess app;
    app.setProcessEnvironment(env_);
    app.start(appPath);
    QString out;
    const QString expected = u"Recovered recording: "_qs + bundle;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            out += QString::fromLocal8Bit(app.readAllStandardOutput());
            return out.contains(expected) || app.state() == QProcess::NotRunning;
        },
        30000))
        << out.toStdString();
    app.kill();
    app.waitForFinished();
    EXPECT_TRUE(out.contains(expected)) << out.toStdString();
    for (const char* name : {"display.mp4", "webcam.mp4"})
        expectFinishedMp4(QDir(bundle).filePath(QString::fromLatin1(name)));
}

} // namespace
