// The updater against a real HTTPS server on 127.0.0.1: what a check finds, what it refuses, what
// the user sees and when it can check.
#include "Updater/Updater.h"
#include "FeedServer.h"
#include "Platform/UserDefaults.h"
#include "Updater/FeedFetcher.h"
#include "Updater/UpdateDelegate.h"
#include "Updater/UpdaterUserDefaults.h"
#include "Updater/UpdaterUserInterface.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <iostream>
#include <memory>

using Updates::CheckResult;
using Updates::FeedSettings;
using Updates::Updater;

namespace {

const QByteArray currentAndNewer = FeedServer::releases(R"(
  <release version="1.0" date="2026-01-10"/>
  <release version="2.1" date="2026-11-30">
    <description><p>Faster start.</p><ul><li>Sharper tray icon</li></ul></description>
    <url type="details">https://mivolt.example.com/releases/2.1</url>
    <artifacts>
      <artifact type="binary" platform="x86_64-linux-gnu">
        <location>https://mivolt.example.com/download/mivolt-2.1.tar.xz</location>
        <checksum type="sha256">5f2b1c0a9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a291807f6e5d4c3b2a1908f</checksum>
        <size type="download">12345678</size>
      </artifact>
    </artifacts>
  </release>
  <release version="2.0" date="2026-06-01"/>
  <release version="3.0~beta1" type="development" date="2026-12-15"/>)");

struct RecordingDelegate : Updates::UpdateDelegate {
    void didFindValidUpdate(Updater&, const Updates::UpdateItem& item) override {
        found.append(item.displayVersionString);
    }
    QStringList found;
};

struct RecordingUserInterface : Updates::UpdaterUserInterface {
    void showUpToDate(const QString& version) override { shown.append("up to date " + version); }
    void showUpdateFound(const Updates::UpdateItem& item, const QString&) override {
        shown.append("found " + item.displayVersionString);
        lastItem = item;
    }
    void showError(const QString& message) override { shown.append("error " + message); }
    QStringList shown;
    Updates::UpdateItem lastItem;
};

class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<FeedServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server->isRunning()) << server->error().toStdString();
        // The user defaults of this test only; before any QSettings is made.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }

    static CheckResult check(const FeedSettings& settings) {
        Updater updater(settings, nullptr, nullptr);
        return QCoro::waitFor(updater.check());
    }

    static std::unique_ptr<FeedServer> server;
    QTemporaryDir config;
};

std::unique_ptr<FeedServer> UpdaterTest::server;

struct UserDefaultsReset {
    static void newestFeedTime() { UserDefaults::remove(QStringLiteral("Updates/newestFeedTime")); }
};

} // namespace

TEST_F(UpdaterTest, ChecksAgainstARealServer) {
    struct Case {
        const char* name;
        QUrl url;
        CheckResult::Kind kind;
        const char* errorPart;
        qint64 maxFeedBytes = 1024 * 1024;
    };
    const QByteArray big =
        FeedServer::releases("<release version=\"2.1\"><description><p>" + QByteArray(5000, 'x') +
                             "</p></description></release>");
    const Case cases[] = {
        {"newer release", server->publish("found", currentAndNewer), CheckResult::Kind::updateFound,
         ""},
        {"newest is ours", server->publish("same", FeedServer::releases(R"(<release version="2.0"/>
             <release version="1.9"/><release version="2.0.1~rc1" type="development"/>)")),
         CheckResult::Kind::upToDate, ""},
        {"signed by another key",
         server->publish("other-key", currentAndNewer, FeedServer::Signature::wrongKey),
         CheckResult::Kind::failed, "not signed"},
        {"no signature file",
         server->publish("unsigned", currentAndNewer, FeedServer::Signature::none),
         CheckResult::Kind::failed, "could not be fetched"},
        {"malformed", server->publish("malformed", "<releases><release version=\"2.1\">"),
         CheckResult::Kind::failed, "could not be read"},
        {"rss", server->publish("rss", "<rss/>"), CheckResult::Kind::failed, "no release"},
        {"empty releases", server->publish("empty", FeedServer::releases("")),
         CheckResult::Kind::failed, "no release"},
        {"release without version",
         server->publish(
             "no-version",
             FeedServer::releases(R"(<release version="2.1"/><release date="2026-01-01"/>)")),
         CheckResult::Kind::failed, "no version"},
        {"redirect to https", server->url("redirect-https/found/releases.xml"),
         CheckResult::Kind::updateFound, ""},
        {"redirect to http", server->url("redirect-http/found/releases.xml"),
         CheckResult::Kind::failed, "not HTTPS"},
        {"larger than allowed", server->publish("big", big), CheckResult::Kind::failed,
         "larger than", 1000},
        {"server down",
         QUrl(QStringLiteral("https://127.0.0.1:%1/releases.xml").arg(FeedServer::unusedPort())),
         CheckResult::Kind::failed, "could not be fetched"},
        {"never answers", server->url("hang/releases.xml"), CheckResult::Kind::failed,
         "did not answer in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedSettings settings = server->settings(c.url);
        settings.maxFeedBytes = c.maxFeedBytes;
        settings.timeout =
            std::chrono::milliseconds(QByteArray(c.name) == "never answers" ? 300 : 5000);
        const CheckResult result = check(settings);
        EXPECT_EQ(result.kind, c.kind) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorPart)))
            << result.error.toStdString();
        if (result.kind == CheckResult::Kind::updateFound) {
            EXPECT_EQ(result.item.displayVersionString, "2.1") << "the greatest stable version";
        }
    }
}

// A genuinely signed feed replayed after a newer one, or one too old, would hide updates: the
// signed publication time tells them apart, and the check says why it refuses.
TEST_F(UpdaterTest, AnOldOrUndatedFeedIsRefusedAndSaysWhy) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray onlyOlder = R"(<release version="0.9" date="2026-01-01"/>)";
    const QUrl current = server->publish(
        "current", FeedServer::releases(R"(<release version="2.1"/>)", now.addSecs(-3600)));
    const QUrl replayed =
        server->publish("replayed", FeedServer::releases(onlyOlder, now.addDays(-2)));
    const struct {
        const char* name;
        QUrl url;
        const char* errorPart;  // empty: accepted
        bool seenBefore = true; // false: as on a machine that has seen no feed yet
    } cases[] = {
        {"the current feed", current, ""},
        {"an older signed feed after it", replayed, "before the one seen"},
        {"the current feed again", current, ""},
        {"older than 30 days",
         server->publish("stale", FeedServer::releases(onlyOlder, now.addDays(-31))),
         "more than 30 days ago", false},
        {"no time", server->publish("undated", FeedServer::releases(onlyOlder, QDateTime())),
         "does not say when it was published", false},
        {"a time in the future",
         server->publish("future", FeedServer::releases(onlyOlder, now.addDays(3))),
         "later than now", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.seenBefore)
            UserDefaultsReset::newestFeedTime();
        const CheckResult result = check(server->settings(c.url));
        if (!*c.errorPart) {
            EXPECT_EQ(result.kind, CheckResult::Kind::updateFound) << result.error.toStdString();
            continue;
        }
        EXPECT_EQ(result.kind, CheckResult::Kind::failed);
        EXPECT_TRUE(result.error.contains(QLatin1String(c.errorPart)))
            << result.error.toStdString();
        std::cout << c.name << ": " << result.error.toStdString() << "\n";
    }
    // Without the newer one seen before, the replayed feed is current enough.
    UserDefaultsReset::newestFeedTime();
    EXPECT_EQ(check(server->settings(replayed)).kind, CheckResult::Kind::upToDate);
}

// What went wrong is what the message says: a signature too large, too many redirects (never
// "not signed": the body of a redirect that was not followed is not taken for the feed).
TEST_F(UpdaterTest, SignatureSizeAndRedirectsAreNamed) {
    const CheckResult bigSignature = check(server->settings(
        server->publish("big-signature", currentAndNewer, FeedServer::Signature::oversized)));
    EXPECT_EQ(bigSignature.kind, CheckResult::Kind::failed);
    EXPECT_EQ(bigSignature.error, "The update feed's signature is larger than 1024 bytes.");

    server->publish("found", currentAndNewer);
    QString sixRedirects;
    for (int i = 0; i < 6; ++i)
        sixRedirects += QStringLiteral("redirect-https/");
    const CheckResult redirected =
        check(server->settings(server->url(sixRedirects + QStringLiteral("found/releases.xml"))));
    EXPECT_EQ(redirected.kind, CheckResult::Kind::failed);
    EXPECT_TRUE(redirected.error.startsWith("The update feed could not be fetched") ||
                redirected.error.contains("redirected more than 5 times"))
        << redirected.error.toStdString();
    std::cout << "six redirects: " << redirected.error.toStdString() << "\n";
}

TEST_F(UpdaterTest, TheServersCertificateMustBeTrusted) {
    // Without the test's authority the self-signed certificate fails, as any unknown one would.
    FeedSettings settings = server->settings(server->publish("found", currentAndNewer));
    settings.caCertificates = QList<QSslCertificate>{};
    const CheckResult result = check(settings);
    EXPECT_EQ(result.kind, CheckResult::Kind::failed);
    EXPECT_TRUE(result.error.contains("could not be fetched")) << result.error.toStdString();
}

TEST_F(UpdaterTest, WithoutFeedOrKeyTheCheckSaysSoAndSendsNothing) {
    FeedSettings noFeed;
    noFeed.currentVersion = "1.0";
    EXPECT_EQ(check(noFeed).error, "No update feed is configured for this build.");
    FeedSettings noKey = server->settings(server->publish("found", currentAndNewer));
    noKey.publicKey.clear();
    EXPECT_EQ(check(noKey).kind, CheckResult::Kind::failed);
}

TEST_F(UpdaterTest, OnlyHttpsOrPlainHttpToLoopbackIsFetched) {
    const std::pair<const char*, bool> addresses[] = {
        {"https://updates.example.com/releases.xml", true},
        {"http://127.0.0.1:8000/releases.xml", true},
        {"http://[::1]:8000/releases.xml", true},
        {"http://localhost/releases.xml", true},
        {"http://updates.example.com/releases.xml", false},
        {"http://192.168.1.2/releases.xml", false},
        {"ftp://127.0.0.1/releases.xml", false},
        {"file:///tmp/releases.xml", false},
        {"releases.xml", false},
    };
    for (const auto& [address, allowed] : addresses)
        EXPECT_EQ(Updates::FeedFetcher::isAllowedAddress(QUrl(address)), allowed) << address;
}

TEST_F(UpdaterTest, AUserCheckShowsWhatItFoundAndCannotCheckMeanwhile) {
    RecordingDelegate delegate;
    RecordingUserInterface ui;
    Updater updater(server->settings(server->publish("found", currentAndNewer)), &delegate, &ui);
    EXPECT_FALSE(updater.canCheckForUpdates()) << "not before it has started";
    updater.start();
    EXPECT_TRUE(updater.canCheckForUpdates());

    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.checkForUpdates();
    EXPECT_FALSE(updater.canCheckForUpdates()) << "not while a check runs";
    updater.checkForUpdates(); // ignored: one check at a time
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(updater.canCheckForUpdates());
    ASSERT_EQ(canCheck.size(), 2);
    EXPECT_FALSE(canCheck[0][0].toBool());
    EXPECT_TRUE(canCheck[1][0].toBool());

    EXPECT_EQ(delegate.found, QStringList{"2.1"});
    EXPECT_EQ(ui.shown, QStringList{"found 2.1"});
    const Updates::UpdateItem& item = ui.lastItem;
    EXPECT_EQ(item.notes.toStdString(), "Faster start.\n\u2022 Sharper tray icon");
    EXPECT_EQ(item.notesLink, QUrl("https://mivolt.example.com/releases/2.1"));
    EXPECT_EQ(item.downloadLink, QUrl("https://mivolt.example.com/download/mivolt-2.1.tar.xz"));
    EXPECT_EQ(item.size, 12345678u);
    EXPECT_EQ(item.sha256.size(), 64);

    // Up to date and errors are shown too.
    Updater same(server->settings(server->publish("found", currentAndNewer), "2.1"), &delegate,
                 &ui);
    same.start();
    QSignalSpy sameFinished(&same, &Updater::checkFinished);
    same.checkForUpdates();
    ASSERT_TRUE(sameFinished.wait(10000));
    EXPECT_EQ(ui.shown.last(), "up to date 2.1");
}

TEST_F(UpdaterTest, AutomaticChecksStartAtLaunchAndSpeakOncePerVersion) {
    RecordingDelegate delegate;
    RecordingUserInterface ui;
    const FeedSettings settings = server->settings(server->publish("found", currentAndNewer));
    {
        // Flags off: no check at start.
        Updater quiet(settings, &delegate, &ui);
        quiet.start();
        EXPECT_TRUE(quiet.canCheckForUpdates()) << "a check would be running";
    }
    Updates::UpdaterUserDefaults::setHasLaunchedBefore(true);
    Updates::UpdaterUserDefaults::setAutomaticallyChecksForUpdates(true);
    Updater updater(settings, &delegate, &ui);
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.start();
    EXPECT_FALSE(updater.canCheckForUpdates()) << "the check at start runs";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished[0][1].toBool()) << "a background check";
    EXPECT_EQ(ui.shown, QStringList{"found 2.1"});

    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(ui.shown, QStringList{"found 2.1"}) << "2.1 was announced already";
    EXPECT_EQ(delegate.found, (QStringList{"2.1", "2.1"}));

    // A failing background check says nothing.
    Updater failing(server->settings(server->url("missing/releases.xml")), &delegate, &ui);
    QSignalSpy failed(&failing, &Updater::checkFinished);
    failing.start();
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_EQ(ui.shown, QStringList{"found 2.1"});
}

TEST_F(UpdaterTest, ChecksTurnedOffInTheBuildNeverRun) {
    RecordingUserInterface ui;
    FeedSettings settings = server->settings(server->publish("found", currentAndNewer));
    settings.checksEnabled = false;
    Updates::UpdaterUserDefaults::setHasLaunchedBefore(true);
    Updates::UpdaterUserDefaults::setAutomaticallyChecksForUpdates(true);
    Updater updater(settings, nullptr, &ui);
    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    updater.start();
    updater.checkForUpdates();
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_TRUE(canCheck.isEmpty());
    EXPECT_TRUE(ui.shown.isEmpty());
}
