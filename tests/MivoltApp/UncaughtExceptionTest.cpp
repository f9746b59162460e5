// An exception nobody catches gives one critical line and ends the process: from a plain call,
// from a Qt slot, and from a detached task. Each runs in a child process.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

TEST(UncaughtExceptionTest, OneCriticalLineThenTheProcessAborts) {
    const std::pair<const char*, const char*> cases[] = {
        {"call", "(anonymous namespace)::DiskFull - disk is full"},
        {"empty", "std::runtime_error - No reason"},
        {"int", "int - No reason"},
        {"slot", "std::out_of_range - from a slot"},
        {"task", "std::logic_error - from a detached task"},
    };
    for (const auto& [how, described] : cases) {
        SCOPED_TRACE(how);
        QProcess child;
        child.start(QStringLiteral(MIVOLT_EXCEPTION_CHILD), {how});
        ASSERT_TRUE(child.waitForFinished(-1));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "aborted";
        const QString err = QString::fromUtf8(child.readAllStandardError());
        const QRegularExpression line(
            QStringLiteral(R"(^\S+ critical AppDelegate : \[MivoltApp\] Uncaught exception: %1\n$)")
                .arg(QRegularExpression::escape(described)));
        EXPECT_TRUE(line.match(err).hasMatch()) << err.toStdString();
    }
}
