// The chooser: starting the Velnor style with the launcher's environment and no other descriptor,
// the product link, resetting the stored permissions; and the launch window that closes itself.
#include "MivoltApp/LaunchView.h"
#include "MivoltApp/AuxiliaryApplication.h"
#include "MivoltApp/CloseMeView.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "StreamCapture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

using MivoltApp::LaunchView;

namespace {

class LaunchViewTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit()); }
    void TearDown() override { Workspace::setOpener({}); }

    // A stand-in for MivoltApp-Velnor that writes the environment it got next to itself.
    QString fakeVelnor() {
        const QString path = dir.filePath("MivoltApp-Velnor");
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n/usr/bin/env > \"$0.env\"\nexit 3\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Runs "Open Velnor Style" and returns what the launcher printed once the child is done.
    static QByteArray openAndWait(LaunchView& view) {
        StreamCapture out(1);
        QSignalSpy gone(view.openVelnorStyle(), &QObject::destroyed);
        gone.wait(20000);
        return out.text();
    }

    QTemporaryDir dir;
};

} // namespace

// The child gets the launcher's whole environment (the audio server, the temporary folder, the
// user's toolkit settings), and of its descriptors only 0-2: not a socket pair made without
// close-on-exec, as GStreamer makes them, nor one made with it.
TEST_F(LaunchViewTest, OpenVelnorStyleGivesTheChildTheWholeEnvironmentAndOnlyStandardStreams) {
    const QString report = dir.filePath("child.report");
    const std::vector<std::pair<QByteArray, QByteArray>> variables{
        {"MIVOLT_CHILD_REPORT", report.toLocal8Bit()},
        {"PULSE_SERVER", "unix:/run/user/4242/pulse/native"},
        {"TMPDIR", dir.path().toLocal8Bit()},
        {"QT_SCALE_FACTOR", "2"},
        {"GTK_THEME", "Adwaita:dark"},
        {"MIVOLT_TEST_DEVICES", "1"},
    };
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> before;
    for (const auto& [name, value] : variables) {
        before.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                      ? std::optional(qgetenv(name.constData()))
                                      : std::nullopt);
        qputenv(name.constData(), value);
    }
    int leaky[2];
    int sealed[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, leaky), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sealed), 0);

    LaunchView view(QStringLiteral("mivolt.example.com"),
                    QStringLiteral(MIVOLT_CHILD_REPORT_PROGRAM));
    EXPECT_EQ(openAndWait(view), "Done\n") << "whatever the child's exit status";
    for (int fd : {leaky[0], leaky[1], sealed[0], sealed[1]})
        ::close(fd);

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList environment;
    QList<int> descriptors;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("env "))
            environment.append(QString::fromLocal8Bit(line.mid(4)));
        else if (line.startsWith("fd "))
            descriptors.append(line.split(' ').at(1).toInt());
    }
    for (const auto& [name, value] : variables)
        EXPECT_TRUE(environment.contains(QString::fromLocal8Bit(name + '=' + value)))
            << name.constData();
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList())
        EXPECT_TRUE(environment.contains(entry)) << entry.toStdString();
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, (QList<int>{0, 1, 2}));
    for (const auto& [name, value] : before)
        value ? qputenv(name.constData(), *value) : qunsetenv(name.constData());
}

TEST_F(LaunchViewTest, AChildThatCannotStartIsReportedOnStandardOutput) {
    LaunchView view(QStringLiteral("mivolt.example.com"), dir.filePath("missing/MivoltApp-Velnor"));
    const QByteArray out = openAndWait(view);
    EXPECT_TRUE(out.startsWith("Error launching the application: ")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("\n"));
    EXPECT_EQ(out.count('\n'), 1);
    EXPECT_TRUE(view.isEnabled()) << "the window goes on";
}

TEST_F(LaunchViewTest, TheLinkShowsThePageWithoutSchemeAndOpensItWithHttps) {
    std::vector<QUrl> opened;
    Workspace::setOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    LaunchView view(QStringLiteral("mivolt.example.com/sdk"), fakeVelnor());
    EXPECT_EQ(view.moreInfoLink()->text(), "mivolt.example.com/sdk");
    view.moreInfoLink()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://mivolt.example.com/sdk")});

    QStringList texts;
    for (const auto* label : view.findChildren<QLabel*>())
        texts.append(label->text());
    for (const auto* button : view.findChildren<QPushButton*>())
        texts.append(button->text());
    for (const char* text :
         {"MivoltApp", "Pick a demo style", "Open Velnor Style", "Open Halvex Style", "More info:"})
        EXPECT_TRUE(texts.contains(text)) << text;
    ASSERT_TRUE(view.settingsMenuButton()->menu());
    ASSERT_EQ(view.settingsMenuButton()->menu()->actions().size(), 1);
    EXPECT_EQ(view.settingsMenuButton()->menu()->actions()[0]->text(), "Reset permissions");
}

// The chooser's column fits its frame: the globe at its top keeps its whole picture, at any
// font size (a 2x desktop's fonts are larger than the frame was made for).
TEST_F(LaunchViewTest, TheGlobeIsNotCutOff) {
    for (const double points : {9.0, 11.0, 14.0, 18.0}) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        QApplication::setFont(font);
        LaunchView view(QStringLiteral("mivolt.example.com"), fakeVelnor());
        view.show();
        QCoreApplication::sendPostedEvents();
        const QLabel* globe = nullptr;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                globe = label;
        ASSERT_NE(globe, nullptr);
        const QSizeF picture = globe->pixmap().deviceIndependentSize();
        EXPECT_GE(globe->height(), qRound(picture.height())) << points << " pt";
        EXPECT_GE(view.openHalvexStyleButton()->geometry().top(), globe->geometry().bottom())
            << points << " pt";
    }
    QApplication::setFont(QFont());
}

TEST_F(LaunchViewTest, ALinkThatNothingOpensSaysSoWithTheAddress) {
    Workspace::setOpener([](const QUrl&) { return false; });
    LaunchView view(QStringLiteral("mivolt.example.com/sdk"), fakeVelnor());
    view.moreInfoLink()->click();
    // The answer comes on the event loop's next turn.
    QCoreApplication::sendPostedEvents();
    auto* box = view.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "The page could not be opened");
    EXPECT_EQ(box->informativeText(),
              "No browser opened it. The address is https://mivolt.example.com/sdk");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal) << "the chooser's, not the tray's";
}

TEST_F(LaunchViewTest, ResetPermissionsForgetsTheStoredChoicesOnlyAfterConfirmation) {
    UserDefaults::setValue("Mivolt/preferredCameraID", "usb-cam");
    UserDefaults::setValue("Mivolt/preferredMicrophoneID", "usb-mic");
    UserDefaults::setValue("Updates/hasLaunchedBefore", true);
    LaunchView view(QStringLiteral("mivolt.example.com"), fakeVelnor());
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Reset}) {
        view.settingsMenuButton()->menu()->actions()[0]->trigger();
        auto* box = view.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr) << "asks first";
        EXPECT_EQ(UserDefaults::value("Mivolt/preferredCameraID"), "usb-cam");
        QSignalSpy gone(box, &QObject::destroyed);
        box->button(answer)->click();
        ASSERT_TRUE(gone.wait(5000));
    }
    EXPECT_FALSE(UserDefaults::value("Mivolt/preferredCameraID").isValid());
    EXPECT_FALSE(UserDefaults::value("Mivolt/preferredMicrophoneID").isValid());
    EXPECT_EQ(UserDefaults::value("Updates/hasLaunchedBefore"), true) << "not a permission";
}

TEST_F(LaunchViewTest, TheLaunchWindowClosesItselfOnceShown) {
    auto* window = new MivoltApp::CloseMeView;
    QSignalSpy shown(window, &MivoltApp::CloseMeView::shown);
    QSignalSpy gone(window, &QObject::destroyed);
    window->show();
    EXPECT_EQ(shown.size(), 1);
    ASSERT_TRUE(gone.wait(5000));
}
