// The chooser: starting the Velnor style with only the session's variables, the product link,
// resetting the stored permissions; and the launch window that closes itself.
#include "MivoltApp/LaunchView.h"
#include "MivoltApp/AuxiliaryApplication.h"
#include "MivoltApp/CloseMeView.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "StreamCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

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

TEST_F(LaunchViewTest, OpenVelnorStyleStartsTheChildWithOnlyTheSessionsVariables) {
    qputenv("DISPLAY", ":42");
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    qputenv("LC_TIME", "de_DE.UTF-8");
    qputenv("MIVOLT_TEST_DEVICES", "1");
    qputenv("LD_PRELOAD", "");
    LaunchView view(QStringLiteral("mivolt.example.com"), fakeVelnor());
    EXPECT_EQ(openAndWait(view), "Done\n") << "whatever the child's exit status";

    QFile envFile(dir.filePath("MivoltApp-Velnor.env"));
    ASSERT_TRUE(envFile.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QByteArray& line : envFile.readAll().split('\n'))
        if (!line.isEmpty())
            names.append(QString::fromUtf8(line.left(line.indexOf('='))));
    names.removeAll("PWD"); // the shell sets it itself
    for (const char* name : {"DISPLAY", "XDG_RUNTIME_DIR", "LC_TIME", "HOME"})
        EXPECT_TRUE(names.contains(name)) << name;
    const QStringList allowed{"DISPLAY",
                              "WAYLAND_DISPLAY",
                              "XAUTHORITY",
                              "XDG_RUNTIME_DIR",
                              "DBUS_SESSION_BUS_ADDRESS",
                              "HOME",
                              "LANG",
                              "LANGUAGE"};
    for (const QString& name : names)
        EXPECT_TRUE(allowed.contains(name) || name.startsWith("LC_")) << name.toStdString();
    for (const char* name :
         {"DISPLAY", "XDG_RUNTIME_DIR", "LC_TIME", "MIVOLT_TEST_DEVICES", "LD_PRELOAD"})
        qunsetenv(name);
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
