#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running instance per user and key. The first start listens on a local socket; a later
// start finds it there, hands it a reopen (or another one-line request) and is told to exit.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);

    // True when this process is the one instance: it now hears later starts. False when
    // another instance runs; that one has been handed `request` ("reopen" by default).
    bool claim(const QString& request = QStringLiteral("reopen"));

    // The socket's path.
    QString serverName() const { return serverName_; }

signals:
    void reopenRequested();
    // Any request other than a reopen, as a later start sent it.
    void requestReceived(const QString& request);

private:
    bool notifyRunningInstance(const QString& request);
    QString serverName_;
    QLocalServer server_;
};
