#include "Platform/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

constexpr QByteArrayView reopenMessage = "reopen\n";
// Only for the hand-over at start-up, before the event loop runs.
constexpr int handOverTimeoutMs = 2000;

} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent)
    // The user's runtime directory is private to the user, so nobody else can take the name
    // or ask for a reopen.
    , serverName_(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                      .filePath(key + QStringLiteral(".socket"))) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            const auto readMessages = [this, socket] {
                while (socket->canReadLine())
                    if (socket->readLine() == reopenMessage)
                        emit reopenRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, readMessages);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            readMessages();
        }
    });
}

bool SingleInstance::claim() {
    if (server_.isListening())
        return true;
    if (server_.listen(serverName_))
        return true;
    if (notifyRunningInstance())
        return false;
    // Nobody answers: the socket was left behind by an instance that died.
    QLocalServer::removeServer(serverName_);
    return server_.listen(serverName_);
}

bool SingleInstance::notifyRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(handOverTimeoutMs))
        return false;
    socket.write(reopenMessage.data(), reopenMessage.size());
    const bool sent = socket.waitForBytesWritten(handOverTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}
