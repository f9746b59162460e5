// Which updater the commands follow, and when they are told to look again.
#include "MivoltApp/SoftwareUpdater.h"
#include "Updater/Updater.h"
#include "Updater/UpdaterUserInterface.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

using MivoltApp::SoftwareUpdater;
using Updates::Updater;

namespace {

struct SilentUserInterface : Updates::UpdaterUserInterface {
    void showUpToDate(const QString&) override {}
    void showUpdateFound(const Updates::UpdateItem&, const QString&) override {}
    void showError(const QString&) override {}
};

class SoftwareUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }

    // An updater without a feed: its checks end at once, so its flag can be toggled offline.
    std::unique_ptr<Updater> makeUpdater() {
        Updates::FeedSettings settings;
        settings.currentVersion = "1.0";
        return std::make_unique<Updater>(settings, nullptr, &ui);
    }
    // The synchronisation runs on the main thread's next turn.
    static void synchronize(SoftwareUpdater& updater) {
        updater.update();
        QCoreApplication::sendPostedEvents();
    }

    QTemporaryDir config;
    SilentUserInterface ui;
};

} // namespace

TEST_F(SoftwareUpdaterTest, WithoutAnUpdaterTheFallbackIsUsedAndNothingIsFollowed) {
    SoftwareUpdater updater(nullptr);
    Updater& value = updater.value();
    EXPECT_TRUE(value.hasStarted()) << "the fallback starts itself";
    EXPECT_EQ(&updater.value(), &value) << "one fallback";
    synchronize(updater);
    EXPECT_EQ(updater.observer().updater(), nullptr);
    EXPECT_FALSE(updater.observer().isSubscribed());
}

TEST_F(SoftwareUpdaterTest, ReplacedSameAndRemovedUpdaters) {
    const auto first = makeUpdater();
    const auto second = makeUpdater();
    SoftwareUpdater updater(first.get());
    QSignalSpy willChange(&updater, &SoftwareUpdater::objectWillChange);
    EXPECT_EQ(&updater.value(), first.get());

    synchronize(updater);
    EXPECT_EQ(updater.observer().updater(), first.get());
    EXPECT_EQ(willChange.size(), 1) << "the current value at once";
    first->start();
    EXPECT_EQ(willChange.size(), 2) << "every change after it";

    synchronize(updater);
    EXPECT_EQ(willChange.size(), 2) << "the same updater again: no new subscription";

    updater.setEnvironmentUpdater(second.get());
    synchronize(updater);
    EXPECT_EQ(updater.observer().updater(), second.get());
    EXPECT_EQ(willChange.size(), 3) << "the new updater's current value at once";
    first->checkForUpdates(); // toggles first's flag twice
    EXPECT_EQ(willChange.size(), 3) << "the old subscription is cancelled";
    second->start();
    EXPECT_EQ(willChange.size(), 4);

    updater.setEnvironmentUpdater(nullptr);
    synchronize(updater);
    EXPECT_EQ(updater.observer().updater(), nullptr);
    EXPECT_FALSE(updater.observer().isSubscribed());
    second->checkForUpdates();
    EXPECT_EQ(willChange.size(), 4) << "nothing is followed any more";
}
