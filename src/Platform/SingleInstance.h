#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

class QLocalSocket;

// One running instance per user and key. The first start listens on a local socket; a later
// start finds it there, hands it a reopen (or another one-line request) and is told to exit.
//
// The socket lives in a folder that is the user's alone (PrivateFolder::runtimeFolder), and both
// ends check that the other is the same user (SO_PEERCRED) before a byte is sent or acted upon:
// another user can neither take the name nor send a request. Requests are one short line, and only
// a few connections are open at once; neither a flood nor a request without end can wear out the
// instance or make it lose its listening socket.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The longest request line, its line break included.
    static constexpr qint64 maximumRequestBytes = 4096;
    // Connections served at once; more wait in the listen queue.
    static constexpr int maximumConnections = 16;

    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one instance: it now hears later starts (or, where no private
    // folder for the socket can be had, runs alone and says why). False when another instance
    // runs; that one has been handed `request` ("reopen" by default).
    bool claim(const QString& request = QStringLiteral("reopen"));

    // The socket's path; empty when there is no private folder for it.
    QString serverName() const { return serverName_; }
    // Connections being served now.
    int openConnections() const { return connections_; }

signals:
    void reopenRequested();
    // Any request other than a reopen, as a later start sent it.
    void requestReceived(const QString& request);
    // A connection was closed unheard; `why` says what was wrong with it.
    void connectionRefused(const QString& why);

private:
    bool listen();
    void acceptConnections();
    void serve(int fd);
    void refuse(const QString& why);
    bool notifyRunningInstance(const QString& request);

    QString serverName_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    int connections_ = 0;
    bool claimed_ = false;
};
