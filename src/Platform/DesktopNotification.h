#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Desktop notifications through the session bus's notification server
// (org.freedesktop.Notifications), which every desktop runs or can run: a summary, a body and
// actions the user can pick. Nothing is shown, and nothing fails, where no server runs.
class DesktopNotification : public QObject {
    Q_OBJECT

public:
    struct Action {
        // "default" is the click on the notification itself.
        QString key;
        QString label;
    };
    using ActionHandler = std::function<void(const QString& key)>;

    // The one sender of this process; created on first use on the main thread.
    static DesktopNotification& shared();

    // Sends a notification without waiting for the server. `summary` and `body` are plain text
    // (escaped where the server reads markup in the body). `onAction` is called with the key of
    // the action the user picks, at most once. `sent` (for tests and logs) gets the server's id,
    // or 0 when there is no server.
    void show(const QString& summary, const QString& body, const QList<Action>& actions,
              ActionHandler onAction, std::function<void(uint id)> sent = {});

private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    DesktopNotification();

    QHash<uint, ActionHandler> handlers_;
    bool connected_ = false;
};
