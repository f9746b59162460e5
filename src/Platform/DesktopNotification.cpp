#include "Platform/DesktopNotification.h"

#include "Platform/DetachedTask.h"
#include "Platform/DisplayText.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// A session that says where its bus is; otherwise the bus library would start a bus of its
// own for the X display (autolaunch), which nothing would ever stop.
bool hasSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

QCoro::Task<> send(QPointer<DesktopNotification> self, QString summary, QString body,
                   QStringList actions, std::function<void(uint)> registered) {
    if (!hasSessionBus()) {
        registered(0);
        co_return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        registered(0);
        co_return;
    }
    // The body is markup for servers that say they read it; our text is plain.
    const QDBusMessage capabilities =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    const QDBusPendingReply<QStringList> caps = co_await bus.asyncCall(capabilities);
    if (caps.isError()) {
        registered(0);
        co_return;
    }
    if (caps.value().contains(QStringLiteral("body-markup")))
        body = body.toHtmlEscaped();
    QDBusMessage notify =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QCoreApplication::applicationName()},
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},
    };
    notify << QCoreApplication::applicationName() << uint(0) << QString() << summary << body
           << actions << hints << int(-1);
    const QDBusPendingReply<uint> id = co_await bus.asyncCall(notify);
    if (!self)
        co_return;
    registered(id.isError() ? 0 : id.value());
}

} // namespace

DesktopNotification& DesktopNotification::shared() {
    static auto* instance = new DesktopNotification; // lives until the process ends
    return *instance;
}

DesktopNotification::DesktopNotification() = default;

void DesktopNotification::show(const QString& summary, const QString& body,
                               const QList<Action>& actions, ActionHandler onAction,
                               std::function<void(uint)> sent) {
    if (!connected_ && hasSessionBus()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
        connected_ = true;
    }
    QStringList flat;
    for (const Action& action : actions)
        flat << action.key << action.label;
    const QPointer<DesktopNotification> self(this);
    DetachedTask::start(
        send(self, DisplayText::line(summary), DisplayText::block(body), flat,
             [self, onAction = std::move(onAction), sent = std::move(sent)](uint id) {
                 if (self && id != 0 && onAction)
                     self->handlers_.insert(id, onAction);
                 if (sent)
                     sent(id);
             }));
}

void DesktopNotification::actionInvoked(uint id, const QString& key) {
    const ActionHandler handler = handlers_.take(id);
    if (handler)
        handler(key);
}

void DesktopNotification::notificationClosed(uint id, uint) {
    handlers_.remove(id);
}
