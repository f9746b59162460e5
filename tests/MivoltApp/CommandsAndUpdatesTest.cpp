// Against a real HTTPS server on 127.0.0.1: "Check for updates..." follows the updater's
// can-check flag by itself, and a found update is logged by the launcher's delegate.
#include "FeedServer.h"
#include "MivoltApp/AppCommands.h"
#include "MivoltApp/UpdaterDelegate.h"
#include "StreamCapture.h"
#include "Updater/Updater.h"
#include "Updater/UpdaterUserInterface.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using Updates::Updater;

namespace {

struct SilentUserInterface : Updates::UpdaterUserInterface {
    void showUpToDate(const QString&) override {}
    void showUpdateFound(const Updates::UpdateItem&, const QString&) override {}
    void showError(const QString&) override {}
};

const QByteArray feed = FeedServer::releases(R"(<release version="2.1" date="2026-12-01"/>
  <release version="1.0" date="2026-01-01"/>)");

class CommandsAndUpdatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }
    FeedServer server;
    QTemporaryDir config;
    SilentUserInterface ui;
};

} // namespace

TEST_F(CommandsAndUpdatesTest, CheckForUpdatesFollowsCanCheckWithoutAnyOtherAction) {
    Updates::FeedSettings settings = server.settings(server.url("hang/releases.xml"));
    settings.timeout = std::chrono::milliseconds(500);
    Updater updater(settings, nullptr, &ui);
    MivoltApp::AppCommands commands(&updater);
    // The commands start to follow the updater on the event loop's next turn.
    QCoreApplication::sendPostedEvents();
    QAction& item = commands.checkForUpdates();
    EXPECT_EQ(item.text(), "Check for updates...");
    EXPECT_FALSE(item.isEnabled()) << "the updater has not started";

    QMenu menu;
    commands.addTo(menu);
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[0], &commands.about());
    EXPECT_EQ(menu.actions()[1], &item);
    EXPECT_TRUE(menu.actions()[2]->isSeparator());
    EXPECT_EQ(menu.actions()[3], &commands.quit());

    QSignalSpy changed(&item, &QAction::changed);
    updater.start();
    EXPECT_TRUE(item.isEnabled());
    item.trigger();
    EXPECT_FALSE(item.isEnabled()) << "a check runs";
    // The server never answers; the check ends at its timeout and the item comes back.
    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    ASSERT_TRUE(canCheck.wait(10000));
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(changed.size(), 3) << "enabled, disabled, enabled";
}

TEST_F(CommandsAndUpdatesTest, WithChecksOffTheItemStaysDisabled) {
    Updates::FeedSettings settings = server.settings(server.publish("found", feed));
    settings.checksEnabled = false;
    Updater updater(settings, nullptr, &ui);
    MivoltApp::AppCommands commands(&updater);
    updater.start();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(commands.checkForUpdates().isEnabled());
}

TEST_F(CommandsAndUpdatesTest, AFoundUpdateIsLoggedByTheUpdaterDelegate) {
    MivoltApp::UpdaterDelegate delegate;
    Updater updater(server.settings(server.publish("found", feed), "1.0.0"), &delegate, &ui);
    updater.start();
    QSignalSpy finished(&updater, &Updater::checkFinished);
    StreamCapture err(2);
    updater.checkForUpdates();
    ASSERT_TRUE(finished.wait(10000));
    const QString text = QString::fromUtf8(err.text());
    static const QRegularExpression line(
        R"(^\S+ info UpdaterDelegate : \[MivoltApp\] Updater found valid update: 2\.1\.\n$)");
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}
