// The mivolt-record sample as a child process, as a user runs it.
#include "MediaProbe.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class MivoltRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MIVOLT_TEST_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("TMPDIR"), tmp_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp_.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("MIVOLT_TEST_FAILURE"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the sample picks xcb itself
        process_.setProcessEnvironment(env);
        process_.setProgram(QStringLiteral(MIVOLT_RECORD_PATH));
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Runs to the end; returns the exit code (-1 on a crash or a hang).
    int run(const QStringList& arguments) {
        process_.setArguments(arguments);
        process_.start();
        if (!process_.waitForFinished(60000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        out_ = QString::fromLocal8Bit(process_.readAllStandardOutput());
        err_ = QString::fromLocal8Bit(process_.readAllStandardError());
        return process_.exitCode();
    }

    // Starts a long recording and waits until it records.
    void startRecording(const QStringList& extra = {}) {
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

    QString lastLine() const {
        const QStringList lines = out_.trimmed().split(u'\n');
        return lines.isEmpty() ? QString() : lines.last();
    }

    QTemporaryDir tmp_;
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
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const auto probe = MediaProbe::of(QDir(bundle).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(probe) << name;
        EXPECT_NEAR(probe->duration, 3.0, 0.5) << name;
    }
}

TEST_F(MivoltRecordTest, BadArgumentsExitWithTwo) {
    const QStringList cases[] = {
        {},
        {QStringLiteral("--bogus")},
        {QStringLiteral("--seconds"), QStringLiteral("soon")},
        {QStringLiteral("--seconds"), QStringLiteral("-1")},
        {QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--display"),
         QStringLiteral("primary")},
        {QStringLiteral("--list"), QStringLiteral("--seconds"), QStringLiteral("2")},
        {QStringLiteral("stray")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        EXPECT_EQ(run(args), 2);
        // One line of its own (Qt may add warnings of its own).
        const QStringList lines = err_.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^mivolt-record: "))).size(), 1)
            << err_.toStdString();
        EXPECT_TRUE(out_.isEmpty());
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

TEST_F(MivoltRecordTest, TerminationStopsCleanly) {
    startRecording();
    QTest::qWait(2000); // the length of the recording
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(30000));
    EXPECT_EQ(process_.exitCode(), 0) << err_.toStdString();
    out_ = QString::fromLocal8Bit(process_.readAllStandardOutput());
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const auto probe = MediaProbe::of(QDir(lastLine()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(probe) << name;
        EXPECT_NEAR(probe->duration, 2.0, 0.6) << name;
    }
}

TEST_F(MivoltRecordTest, KilledRecordingStaysPlayable) {
    const QString bundle = QDir(tmp_.path()).filePath(QStringLiteral("killed.mivolt"));
    startRecording({QStringLiteral("--output"), bundle});
    QTest::qWait(3000); // the length of the recording
    process_.kill();
    ASSERT_TRUE(process_.waitForFinished(10000));
    for (const char* name : {"display.mp4", "webcam.mp4"}) {
        const auto probe = MediaProbe::of(QDir(bundle).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(probe) << name << " is not playable";
        for (const MediaProbe::Stream& s : probe->streams) {
            EXPECT_GE(s.duration, 2.0) << name << " " << s.type.toStdString();
            if (s.type == u"video") {
                EXPECT_GE(s.frames, 2 * 30) << name;
            }
        }
    }
}

} // namespace
