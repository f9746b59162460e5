// A finished recording is announced on a session bus of the test's own, to python3-dbusmock's
// notification server: the notification names the bundle and its folder (escaped, as that
// server reads markup), its action opens the bundle; a bundle that nothing opens gets an alert
// with its path.
#include "MivoltApp_Velnor/RecordingAnnouncement.h"
#include "ModelEffects.h"
#include "Platform/Workspace.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>

using MivoltApp_Velnor::RecordingAnnouncement;

namespace {

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

struct Notify {
    QString summary;
    QString body;
    QStringList actions;
};

// A dbus-daemon of the test's own with the notification server on it, for the whole suite; the
// process's session bus is that one (set before QtDBus first connects).
class NotificationBus {
public:
    NotificationBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({"--session", "--nofork", "--nosyslog", "--print-address=1"});
        daemon_.start();
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000))
            return;
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());

        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusServiceWatcher watcher(notifications, bus, QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
        server_.setProgram(QStringLiteral("/usr/bin/python3"));
        server_.setArguments({"-m", "dbusmock", "--template", "notification_daemon"});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start();
        if (!bus.interface()->isServiceRegistered(notifications))
            registered.wait(20000);
        running_ = bus.interface()->isServiceRegistered(notifications);
    }
    ~NotificationBus() {
        for (QProcess* process : {&server_, &daemon_}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
    bool isRunning() const { return running_; }

    // The Notify calls the server has had.
    std::vector<Notify> notifyCalls() const {
        const QDBusMessage reply =
            mock(QStringLiteral("GetMethodCalls"), {QStringLiteral("Notify")});
        std::vector<Notify> calls;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return calls;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint64 time = 0;
            QVariantList arguments;
            list.beginStructure();
            list >> time >> arguments;
            list.endStructure();
            if (arguments.size() < 6)
                continue;
            calls.push_back({arguments[3].toString(), arguments[4].toString(),
                             qdbus_cast<QStringList>(arguments[5])});
        }
        list.endArray();
        return calls;
    }

    // The user picks `key` on notification `id`.
    void invoke(uint id, const QString& key) const {
        mock(QStringLiteral("EmitSignal"),
             {notifications, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
              QVariant::fromValue(QVariantList{QVariant::fromValue(id), QVariant(key)})});
    }

private:
    static QDBusMessage mock(const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            notifications, notificationsPath, QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call);
    }

    QProcess daemon_;
    QProcess server_;
    QString address_;
    bool running_ = false;
};

class RecordingAnnouncementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus = std::make_unique<NotificationBus>(); }
    static void TearDownTestSuite() { bus.reset(); }

    void SetUp() override {
        ASSERT_TRUE(bus->isRunning()) << "no notification server on the test's bus";
        Workspace::setOpener([this](const QUrl& url) {
            effects.opened.push_back(url);
            return opens;
        });
    }
    void TearDown() override { Workspace::setOpener({}); }

    // Announces `bundle` and waits until the server has had one more notification.
    Notify announce(const QUrl& bundle) {
        const size_t before = bus->notifyCalls().size();
        RecordingAnnouncement::announce(bundle);
        processEventsUntil([&] { return bus->notifyCalls().size() > before; }, 10000);
        const std::vector<Notify> calls = bus->notifyCalls();
        return calls.size() > before ? calls.back() : Notify{};
    }

    static std::unique_ptr<NotificationBus> bus;
    ModelEffects effects;
    bool opens = true;
};

std::unique_ptr<NotificationBus> RecordingAnnouncementTest::bus;

} // namespace

TEST_F(RecordingAnnouncementTest, TheNotificationNamesTheBundleAndItsActionOpensIt) {
    const QUrl bundle = QUrl::fromLocalFile("/tmp/rec <b>1</b>/2026-12-21 10.00.00.mivolt");
    const Notify notification = announce(bundle);
    EXPECT_EQ(notification.summary, "Recording finished");
    EXPECT_EQ(notification.body,
              "2026-12-21 10.00.00.mivolt is saved in /tmp/rec &lt;b&gt;1&lt;/b&gt;.")
        << "plain text, escaped for a server that reads markup";
    EXPECT_EQ(notification.actions, (QStringList{"default", "Open", "open", "Open"}));
    EXPECT_EQ(effects.opened, std::vector<QUrl>{bundle}) << "opened at once as well";

    // The server numbers its notifications from 1: this suite's first is 1.
    bus->invoke(1, "open");
    EXPECT_TRUE(processEventsUntil([&] { return effects.opened.size() == 2; }, 10000));
    EXPECT_EQ(effects.opened.back(), bundle);
    bus->invoke(1, "default");
    processEventsFor(200);
    EXPECT_EQ(effects.opened.size(), 2u) << "one action per notification";
    EXPECT_TRUE(effects.alerts.empty());
}

TEST_F(RecordingAnnouncementTest, ABundleThatNothingOpensGetsAnAlertWithItsPath) {
    opens = false;
    const QUrl bundle = QUrl::fromLocalFile("/tmp/2026-12-21 10.05.00.mivolt");
    const Notify notification = announce(bundle);
    EXPECT_EQ(notification.summary, "Recording finished");
    ASSERT_TRUE(processEventsUntil([&] { return !effects.alerts.empty(); }, 10000));
    ASSERT_EQ(effects.alerts.size(), 1u);
    EXPECT_EQ(effects.alerts[0].message, "The recording could not be opened");
    EXPECT_EQ(effects.alerts[0].informativeText,
              "No application opened it. The recording is saved in "
              "/tmp/2026-12-21 10.05.00.mivolt");
}
