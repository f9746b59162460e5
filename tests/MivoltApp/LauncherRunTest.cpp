// The real launcher executable: what it writes to standard error when it starts, in which order,
// and how a second start hands its request over.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

QProcessEnvironment launcherEnvironment(const QTemporaryDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.remove("XCODE_RUNNING_FOR_PREVIEWS");
    return env;
}

// Reads the child's standard error until a line contains `text`.
QStringList linesUntil(QProcess& process, const QString& text) {
    QStringList lines;
    while (process.state() == QProcess::Running || process.canReadLine()) {
        while (process.canReadLine()) {
            lines.append(QString::fromUtf8(process.readLine()).chopped(1));
            if (lines.last().contains(text))
                return lines;
        }
        if (!process.waitForReadyRead(20000))
            break;
    }
    return lines;
}

} // namespace

TEST(LauncherRunTest, TheLaunchLinesComeInOrderBeforeTheFrameworkStarts) {
    QTemporaryDir dir;
    QProcess launcher;
    launcher.setProcessEnvironment(launcherEnvironment(dir));
    launcher.setReadChannel(QProcess::StandardError);
    launcher.start(QStringLiteral(MIVOLT_LAUNCHER));
    ASSERT_TRUE(launcher.waitForStarted());

    // Under the offscreen platform there is no tray host: the framework says so when it
    // installs its tray item.
    const QStringList all = linesUntil(launcher, "No system tray host is running");
    ASSERT_FALSE(all.isEmpty());
    ASSERT_TRUE(all.last().contains("No system tray host is running"))
        << all.join('\n').toStdString();
    QStringList log;
    for (const QString& line : all)
        if (line.contains(" : [MivoltApp] "))
            log.append(line);
    ASSERT_EQ(log.size(), 5) << all.join('\n').toStdString();

    const QString stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})";
    const QRegularExpression launchLine(
        "^" + stamp +
        QStringLiteral(R"( info AppDelegate : \[MivoltApp\] MivoltApp %1 \(%2\) did finish )"
                       R"(launching on a [ -~]+ with %3$)")
            .arg(QRegularExpression::escape(MIVOLT_VERSION),
                 QRegularExpression::escape(MIVOLT_BUILD_NUMBER),
                 QRegularExpression::escape(QSysInfo::prettyProductName())));
    EXPECT_TRUE(launchLine.match(log[0]).hasMatch()) << log[0].toStdString();
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(
            QRegularExpression("^" + stamp + " info AppDelegate : \\[MivoltApp\\] .*[Uu]pdate")
                .match(log[i])
                .hasMatch())
            << log[i].toStdString();
    EXPECT_TRUE(log[4].endsWith(
        " info AppDelegate : [MivoltApp] Forwarding applicationDidFinishLaunching to "
        "MivoltApp_Velnor"))
        << log[4].toStdString();
    EXPECT_EQ(all.indexOf(log[4]) + 1, all.size() - 1) << "the framework starts right after";

    // Both flags were written before the updater started.
    QSettings defaults(dir.filePath("config/Mivolt/MivoltApp.conf"), QSettings::IniFormat);
    EXPECT_TRUE(defaults.value("Updates/hasLaunchedBefore").toBool());
    EXPECT_TRUE(defaults.value("Updates/automaticallyChecksForUpdates").toBool());

    // A second start hands its request to this one and leaves.
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"--chooser"}, QStringList{"--check-for-updates"}}) {
        QProcess second;
        second.setProcessEnvironment(launcherEnvironment(dir));
        second.start(QStringLiteral(MIVOLT_LAUNCHER), arguments);
        ASSERT_TRUE(second.waitForFinished(-1));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(second.readAllStandardError().contains("already running"));
    }
    EXPECT_EQ(launcher.state(), QProcess::Running);
    launcher.terminate();
    ASSERT_TRUE(launcher.waitForFinished(-1));
}
