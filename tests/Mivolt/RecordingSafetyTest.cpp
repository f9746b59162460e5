// Recordings that end badly: the process killed at any moment, a full disk, the audio server
// dying, another user trying to redirect the bundle. The sample mivolt-record records in a child
// process, as a user runs it; every file is then decoded with ffmpeg and with GStreamer.
#include "MediaProbe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <iostream>

namespace {

const QString recordPath = QStringLiteral(MIVOLT_RECORD_PATH);

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

Outcome run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Outcome r;
    if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Decodes every frame with ffmpeg; the errors it reports, empty when there are none.
QString ffmpegErrors(const QString& file) {
    const Outcome r =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    return r.status == 0 ? r.err.trimmed() : QStringLiteral("exit %1: %2").arg(r.status).arg(r.err);
}

// Decodes every stream with GStreamer's own MP4 demuxer; empty when it gets to the end.
QString gstreamerErrors(const QString& file, bool withAudio) {
    QStringList pipeline{QStringLiteral("-q"),
                         QStringLiteral("filesrc"),
                         u"location="_qs + file,
                         QStringLiteral("!"),
                         QStringLiteral("qtdemux"),
                         QStringLiteral("name=demux"),
                         QStringLiteral("demux.video_0"),
                         QStringLiteral("!"),
                         QStringLiteral("queue"),
                         QStringLiteral("!"),
                         QStringLiteral("decodebin"),
                         QStringLiteral("!"),
                         QStringLiteral("fakesink")};
    if (withAudio)
        pipeline << QStringLiteral("demux.audio_0") << QStringLiteral("!")
                 << QStringLiteral("queue") << QStringLiteral("!") << QStringLiteral("decodebin")
                 << QStringLiteral("!") << QStringLiteral("fakesink");
    const Outcome r = run(QStringLiteral("gst-launch-1.0"), pipeline);
    return r.status == 0 ? QString() : QStringLiteral("exit %1: %2").arg(r.status).arg(r.err);
}

// What a bundle's video tracks hold.
struct Held {
    double shortest = 1e9; // seconds, from the files' zero to the track's end
    int frames = 0;        // decoded frames of both files
};

// Both files of a bundle play to the end in both demuxers.
Held expectPlayable(const QString& bundle) {
    Held held;
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        SCOPED_TRACE(name);
        const QString file = QDir(bundle).filePath(QString::fromLatin1(name));
        const QString ffmpeg = ffmpegErrors(file);
        EXPECT_TRUE(ffmpeg.isEmpty()) << ffmpeg.toStdString();
        const QString gstreamer = gstreamerErrors(file, name == std::string("webcam.mp4"));
        EXPECT_TRUE(gstreamer.isEmpty()) << gstreamer.toStdString();
        const auto probe = MediaProbe::of(file);
        const MediaProbe::Stream* video = probe ? probe->stream(QStringLiteral("video")) : nullptr;
        if (!video) {
            ADD_FAILURE() << "ffprobe cannot read it";
            return {0, 0};
        }
        held.shortest = std::min(held.shortest, video->startTime + video->duration);
        held.frames += video->frames;
    }
    return held;
}

QJsonObject manifestOf(const QString& bundle) {
    QFile file(QDir(bundle).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class RecordingSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("MIVOLT_TEST_DEVICES"), QStringLiteral("1"));
        env_.insert(QStringLiteral("TMPDIR"), tmp_.path());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp_.filePath(QStringLiteral("config")));
        env_.remove(QStringLiteral("MIVOLT_TEST_FAILURE"));
        env_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    void TearDown() override {
        if (recorder_.state() != QProcess::NotRunning) {
            recorder_.kill();
            recorder_.waitForFinished();
        }
    }

    // Starts a long recording into `bundle` and waits until it records.
    void startRecording(const QString& bundle, const QString& microphone) {
        recorder_.setProcessEnvironment(env_);
        recorder_.start(recordPath, {QStringLiteral("--seconds"), QStringLiteral("60"),
                                     QStringLiteral("--camera"), QStringLiteral("test-camera"),
                                     QStringLiteral("--microphone"), microphone,
                                     QStringLiteral("--output"), bundle});
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                err_ += QString::fromLocal8Bit(recorder_.readAllStandardError());
                return err_.contains(u"Recording to ") || recorder_.state() == QProcess::NotRunning;
            },
            30000));
        ASSERT_EQ(recorder_.state(), QProcess::Running) << err_.toStdString();
    }

    // Waits for the recording to end by itself; its exit status.
    int waitForEnd() {
        if (!recorder_.waitForFinished(-1))
            return -1;
        err_ += QString::fromLocal8Bit(recorder_.readAllStandardError());
        out_ += QString::fromLocal8Bit(recorder_.readAllStandardOutput());
        return recorder_.exitStatus() == QProcess::NormalExit ? recorder_.exitCode() : -1;
    }

    QTemporaryDir tmp_;
    QProcessEnvironment env_;
    QProcess recorder_;
    QString out_;
    QString err_;
};

TEST_F(RecordingSafetyTest, KilledAtAnyMomentPlaysInBothDemuxersAndIsRecovered) {
    const struct {
        const char* microphone;
        int killAfterMs;
    } cases[] = {{"null_mic", 1000}, {"null_mic", 2600}, {"test-microphone", 1700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.microphone) + ", killed after " + std::to_string(c.killAfterMs));
        const QString bundle = tmp_.filePath(
            QStringLiteral("killed-%1-%2.mivolt").arg(c.microphone).arg(c.killAfterMs));
        err_.clear();
        ASSERT_NO_FATAL_FAILURE(startRecording(bundle, QString::fromLatin1(c.microphone)));
        QTest::qWait(c.killAfterMs);
        recorder_.kill();
        recorder_.waitForFinished();

        // At most a second is lost: the fragment that was being written.
        const Held killed = expectPlayable(bundle);
        EXPECT_GE(killed.shortest, c.killAfterMs / 1000.0 - 1.0);

        const Outcome repaired = run(recordPath, {QStringLiteral("--repair"), bundle}, env_);
        EXPECT_EQ(repaired.status, 0) << repaired.err.toStdString();
        EXPECT_EQ(manifestOf(bundle)[u"state"].toString(), u"recovered");
        // Nothing that was recorded is dropped by the recovery.
        EXPECT_EQ(expectPlayable(bundle).frames, killed.frames);
    }
}

TEST_F(RecordingSafetyTest, AFullDiskKeepsEveryFragmentWritten) {
    const QString disk = tmp_.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    if (run(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=1m"), QStringLiteral("tmpfs"), disk})
            .status != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    // Leaves about 200 KB: a few seconds of recording.
    QFile filler(QDir(disk).filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    filler.write(QByteArray(800 * 1024, 'x'));
    filler.close();

    const QString bundle = QDir(disk).filePath(QStringLiteral("full.mivolt"));
    ASSERT_NO_FATAL_FAILURE(startRecording(bundle, QStringLiteral("test-microphone")));
    const int status = waitForEnd();
    EXPECT_EQ(status, 1);
    // Said as it is: the disk is full, recording stopped, what was recorded is kept (where),
    // and how the bundle is finished once there is space.
    for (const QString& said :
         {QStringLiteral("The disk is full, so recording stopped. What was recorded up to then "
                         "is saved in “%1”.")
              .arg(bundle),
          QStringLiteral("“mivolt-record --repair %1”").arg(bundle)})
        EXPECT_TRUE(err_.contains(said)) << err_.toStdString();
    EXPECT_FALSE(err_.contains(u"could not be saved")) << err_.toStdString();
    EXPECT_GT(expectPlayable(bundle).shortest, 0.4);
    // With space again the repair it names finishes the bundle.
    ASSERT_TRUE(QFile::remove(filler.fileName()));
    const Outcome repaired = run(recordPath, {QStringLiteral("--repair"), bundle}, env_);
    EXPECT_EQ(repaired.status, 0) << repaired.err.toStdString();
    run(QStringLiteral("umount"), {disk});
}

TEST_F(RecordingSafetyTest, ADyingAudioServerEndsTheRecordingWithItsFilesAndItsEnd) {
    QTemporaryDir pulse;
    ASSERT_TRUE(pulse.isValid());
    const QString socket = pulse.filePath(QStringLiteral("native"));
    QProcess server;
    // Off the session bus, where the session's own server holds PulseAudio's name.
    QProcessEnvironment serverEnv = QProcessEnvironment::systemEnvironment();
    serverEnv.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    serverEnv.remove(QStringLiteral("DISPLAY"));
    server.setProcessEnvironment(serverEnv);
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                  u"--load=module-native-protocol-unix auth-anonymous=1 socket="_qs + socket,
                  QStringLiteral("--load=module-null-source source_name=dying_mic")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000));
    env_.insert(QStringLiteral("PULSE_SERVER"), u"unix:"_qs + socket);

    const QString bundle = tmp_.filePath(QStringLiteral("dying.mivolt"));
    ASSERT_NO_FATAL_FAILURE(startRecording(bundle, QStringLiteral("dying_mic")));
    QTest::qWait(2000);
    server.kill();
    server.waitForFinished();

    EXPECT_EQ(waitForEnd(), 1);
    EXPECT_TRUE(err_.contains(u"microphone")) << err_.toStdString();
    // What the user is told, not GStreamer's own debug lines ("0:00:02.1 1234 0x55 WARN ...").
    EXPECT_FALSE(
        QRegularExpression(QStringLiteral(R"((^|\n)\d+:\d\d:\d\d\.\d+ )")).match(err_).hasMatch())
        << err_.toStdString();
    EXPECT_GT(expectPlayable(bundle).shortest, 1.0);
    const QJsonObject manifest = manifestOf(bundle);
    EXPECT_TRUE(manifest.contains(u"endTime"));
    EXPECT_EQ(manifest[u"state"].toString(), u"finished");
}

// Another local user knows where the next bundle goes (its name is the start time) and tries to
// make the recording write through a link of theirs, or to read it.
TEST_F(RecordingSafetyTest, AnotherUserCanNeitherRedirectNorReadABundle) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // A shared, sticky folder like /tmp, and a file only the recording user may write.
    const QString shared = tmp_.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(tmp_.path().toLocal8Bit().constData(), 0755);
    ::chmod(shared.toLocal8Bit().constData(), 01777);
    const QString precious = tmp_.filePath(QStringLiteral("precious"));
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    const auto asNobody = [](const QString& command) {
        return run(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"),
                    command});
    };

    // The bundle's folder made in advance, open to everyone, with a link waiting in it.
    const QString planted = QDir(shared).filePath(QStringLiteral("planted.mivolt"));
    ASSERT_EQ(asNobody(QStringLiteral("mkdir -m 777 '%1' && ln -s '%2' '%1/events.jsonl'")
                           .arg(planted, precious))
                  .status,
              0);
    const Outcome refused =
        run(recordPath,
            {QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--camera"),
             QStringLiteral("test-camera"), QStringLiteral("--microphone"),
             QStringLiteral("test-microphone"), QStringLiteral("--output"), planted},
            env_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"planted.mivolt")) << refused.err.toStdString();

    // A bundle the recorder made: the user's alone, nothing can be put into it.
    const QString bundle = QDir(shared).filePath(QStringLiteral("private.mivolt"));
    ASSERT_NO_FATAL_FAILURE(startRecording(bundle, QStringLiteral("test-microphone")));
    const Outcome planting = asNobody(
        QStringLiteral("ln -s '%1' '%2/extra' || exit 3; ls '%2' || exit 4").arg(precious, bundle));
    EXPECT_EQ(planting.status, 3);
    QTest::qWait(1000); // a recording of some length, to check its files
    recorder_.terminate();
    EXPECT_EQ(waitForEnd(), 0) << err_.toStdString();

    struct stat st {};
    ASSERT_EQ(::stat(bundle.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const QString& name : QDir(bundle).entryList(QDir::Files | QDir::Hidden)) {
        ASSERT_EQ(::stat(QDir(bundle).filePath(name).toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
    }
    expectPlayable(bundle);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "mine");
}

// Copies the files of `from` into a new bundle folder `to` (mode 0700).
void copyBundle(const QString& from, const QString& to) {
    ASSERT_TRUE(QDir().mkpath(to));
    ::chmod(to.toLocal8Bit().constData(), 0700);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The manifest of `bundle` with its items' file names replaced as `rename` says.
void renameItems(const QString& bundle, const std::function<QString(const QString&)>& rename) {
    QJsonObject manifest = manifestOf(bundle);
    QJsonArray items = manifest[u"items"].toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items[i].toObject();
        item[u"file"] = rename(item[u"file"].toString());
        items[i] = item;
    }
    manifest[u"items"] = items;
    writeFile(QDir(bundle).filePath(QStringLiteral("manifest.json")),
              QJsonDocument(manifest).toJson());
}

// Bundles left by a killed recording, then damaged or made hostile: the repair touches nothing
// outside the bundle, opens no FIFO, marks a bundle that holds nothing once, and says what it did.
TEST_F(RecordingSafetyTest, TheRepairStaysInsideTheBundleAndSaysWhatItDid) {
    const QString killed = tmp_.filePath(QStringLiteral("killed.mivolt"));
    ASSERT_NO_FATAL_FAILURE(startRecording(killed, QStringLiteral("test-microphone")));
    QTest::qWait(1700);
    recorder_.kill();
    recorder_.waitForFinished();
    // Something of the user's outside the bundle: the repair must never write it.
    const QString outside = tmp_.filePath(QStringLiteral("outside.mp4"));
    ASSERT_TRUE(QFile::copy(QDir(killed).filePath(QStringLiteral("display.mp4")), outside));
    const QByteArray outsideBytes = readFile(outside);
    // A display.mp4 finalised while the manifest was not: the half-finished case.
    const QString finalised = tmp_.filePath(QStringLiteral("finalised.mivolt"));
    copyBundle(killed, finalised);
    ASSERT_EQ(run(recordPath, {QStringLiteral("--repair"), finalised}, env_).status, 0);

    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        int status;
        const char* line;  // the start of the line printed
        const char* state; // the manifest's state afterwards
    };
    const Case cases[] = {
        {"absolute media name",
         [&](const QString& b) {
             renameItems(b, [&](const QString& f) { return f == u"display.mp4" ? outside : f; });
         },
         1, "failed", "recording"},
        {"media name through ..",
         [&](const QString& b) {
             renameItems(b, [](const QString& f) {
                 return f == u"display.mp4" ? QStringLiteral("../outside.mp4") : f;
             });
         },
         1, "failed", "recording"},
        {"media file is a link",
         [&](const QString& b) {
             QFile::remove(QDir(b).filePath(QStringLiteral("display.mp4")));
             ASSERT_TRUE(QFile::link(outside, QDir(b).filePath(QStringLiteral("display.mp4"))));
         },
         1, "failed", "recording"},
        {"display.mp4 is a FIFO",
         [&](const QString& b) {
             QFile::remove(QDir(b).filePath(QStringLiteral("display.mp4")));
             ASSERT_EQ(
                 ::mkfifo(QDir(b).filePath(QStringLiteral("display.mp4")).toLocal8Bit(), 0600), 0);
         },
         1, "failed", "recording"},
        {"manifest.json is a FIFO",
         [&](const QString& b) {
             QFile::remove(QDir(b).filePath(QStringLiteral("manifest.json")));
             ASSERT_EQ(
                 ::mkfifo(QDir(b).filePath(QStringLiteral("manifest.json")).toLocal8Bit(), 0600),
                 0);
         },
         1, "failed", ""},
        {"manifest without items",
         [&](const QString& b) {
             QJsonObject m = manifestOf(b);
             m.remove(QStringLiteral("items"));
             writeFile(QDir(b).filePath(QStringLiteral("manifest.json")),
                       QJsonDocument(m).toJson());
         },
         1, "failed", "recording"},
        // Killed in its first half second: the files exist and hold nothing yet.
        {"0-byte media files",
         [&](const QString& b) {
             writeFile(QDir(b).filePath(QStringLiteral("display.mp4")), {});
             writeFile(QDir(b).filePath(QStringLiteral("webcam.mp4")), {});
         },
         0, "empty", "recovered"},
        {"display finalised, manifest not",
         [&](const QString& b) {
             QFile::remove(QDir(b).filePath(QStringLiteral("display.mp4")));
             ASSERT_TRUE(QFile::copy(QDir(finalised).filePath(QStringLiteral("display.mp4")),
                                     QDir(b).filePath(QStringLiteral("display.mp4"))));
         },
         0, "recovered", "recovered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = tmp_.filePath(QString::fromLatin1(c.name).replace(u' ', u'-') +
                                             QStringLiteral(".mivolt"));
        copyBundle(killed, bundle);
        c.make(bundle);
        const Outcome repaired = run(recordPath, {QStringLiteral("--repair"), bundle}, env_);
        EXPECT_EQ(repaired.status, c.status) << repaired.out.toStdString();
        EXPECT_TRUE(repaired.out.startsWith(QString::fromLatin1(c.line) + u':'))
            << repaired.out.toStdString();
        if (*c.state) {
            EXPECT_EQ(manifestOf(bundle)[u"state"].toString(), QString::fromLatin1(c.state));
        }
        EXPECT_EQ(readFile(outside), outsideBytes) << "the file outside was not touched";
        if (c.status == 0) {
            // Marked once: the next repair has nothing to do.
            const Outcome again = run(recordPath, {QStringLiteral("--repair"), bundle}, env_);
            EXPECT_TRUE(again.out.startsWith(u"not needed:")) << again.out.toStdString();
        }
    }
    std::cout << "what the repair said of a hostile bundle, e.g.: "
              << run(recordPath,
                     {QStringLiteral("--repair"),
                      tmp_.filePath(QStringLiteral("absolute-media-name.mivolt"))},
                     env_)
                     .out.toStdString();
}

// A bundle of another user is never repaired: not by root (which would leave the user's files
// root's), not by a user who can write into a bundle left open (who would take the files over).
TEST_F(RecordingSafetyTest, TheRepairLeavesAnotherUsersBundleAlone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const QString killed = tmp_.filePath(QStringLiteral("killed.mivolt"));
    ASSERT_NO_FATAL_FAILURE(startRecording(killed, QStringLiteral("test-microphone")));
    QTest::qWait(1500);
    recorder_.kill();
    recorder_.waitForFinished();
    ::chmod(tmp_.path().toLocal8Bit().constData(), 0755);

    const auto filesOf = [](const QString& bundle) {
        QStringList out;
        for (const QString& name : QDir(bundle).entryList(QDir::Files | QDir::Hidden)) {
            struct stat st {};
            ::stat(QDir(bundle).filePath(name).toLocal8Bit().constData(), &st);
            out << QStringLiteral("%1 %2:%3 %4 %5")
                       .arg(name)
                       .arg(st.st_uid)
                       .arg(st.st_gid)
                       .arg(st.st_mode & 07777, 0, 8)
                       .arg(QString::fromLatin1(readFile(QDir(bundle).filePath(name)).toBase64()));
        }
        return out;
    };

    // Root repairs a bundle that is nobody's (uid 65534).
    const QString theirs = tmp_.filePath(QStringLiteral("theirs.mivolt"));
    copyBundle(killed, theirs);
    ASSERT_EQ(
        run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), theirs})
            .status,
        0);
    const QStringList theirsBefore = filesOf(theirs);
    const Outcome byRoot = run(recordPath, {QStringLiteral("--repair"), theirs}, env_);
    EXPECT_EQ(byRoot.status, 1);
    EXPECT_TRUE(byRoot.out.contains(u"belongs to another user")) << byRoot.out.toStdString();
    EXPECT_EQ(filesOf(theirs), theirsBefore);

    // nobody repairs root's bundle, left open to everyone (0777 folder, 0666 files).
    const QString open = tmp_.filePath(QStringLiteral("open.mivolt"));
    copyBundle(killed, open);
    ::chmod(open.toLocal8Bit().constData(), 0777);
    for (const QString& name : QDir(open).entryList(QDir::Files))
        ::chmod(QDir(open).filePath(name).toLocal8Bit().constData(), 0666);
    const QStringList openBefore = filesOf(open);
    const Outcome byNobody =
        run(QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             QStringLiteral("--clear-groups"), recordPath, QStringLiteral("--repair"), open});
    EXPECT_EQ(byNobody.status, 1);
    EXPECT_TRUE(byNobody.out.contains(u"belongs to another user")) << byNobody.out.toStdString();
    EXPECT_EQ(filesOf(open), openBefore) << "the victim's files are as they were";
    std::cout << "root repairing another user's bundle: " << byRoot.out.toStdString()
              << "another user repairing root's open bundle: " << byNobody.out.toStdString();
}

// Another user squats the names the next bundles would get (the start time to the second) in the
// shared temporary folder, or the user's own folder there.
TEST_F(RecordingSafetyTest, AnotherUserCannotBlockOrTakeTheNextBundle) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const QString shared = tmp_.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(tmp_.path().toLocal8Bit().constData(), 0755);
    ::chmod(shared.toLocal8Bit().constData(), 01777);
    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("TMPDIR"), shared);
    const QStringList record{QStringLiteral("--seconds"),    QStringLiteral("1"),
                             QStringLiteral("--camera"),     QStringLiteral("test-camera"),
                             QStringLiteral("--microphone"), QStringLiteral("test-microphone")};
    const auto asNobody = [](const QString& command) {
        return run(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"),
                    command});
    };

    // The next two minutes of names, in the shared folder itself.
    QStringList names;
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 120; ++s) {
        const QDateTime t = now.addSecs(s);
        names << QDir(shared).filePath(
            t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate).remove(u':') +
            QStringLiteral(".mivolt"));
    }
    ASSERT_EQ(asNobody(QStringLiteral("mkdir -m 777 ") + names.join(u' ')).status, 0);
    const Outcome recorded = run(recordPath, record, env);
    EXPECT_EQ(recorded.status, 0) << recorded.err.toStdString();
    const QString own = QDir(shared).filePath(QStringLiteral("mivolt-0"));
    const QString bundle = recorded.out.trimmed().split(u'\n').last();
    EXPECT_EQ(QFileInfo(bundle).path(), own) << bundle.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(own.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);

    // The user's own folder made first by another user: refused, saying why; nothing is put in it.
    QDir(own).removeRecursively();
    ASSERT_EQ(asNobody(QStringLiteral("mkdir -m 777 '%1'").arg(own)).status, 0);
    const Outcome refused = run(recordPath, record, env);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"belongs to another user (uid 65534)"))
        << refused.err.toStdString();
    EXPECT_TRUE(QDir(own).isEmpty());
    std::cout << "the victim is told: " << refused.err.toStdString();
}

} // namespace
