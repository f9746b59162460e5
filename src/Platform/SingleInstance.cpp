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
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine();
                    if (line == reopenMessage)
                        emit reopenRequested();
                    else
                        emit requestReceived(QString::fromUtf8(line.chopped(1)));
                }
            };
            connect(socket, &QLocalSocket::readyRead, this, readMessages);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            readMessages();
        }
    });
}

bool SingleInstance::claim(const QString& request) {
    if (server_.isListening())
        return true;
    if (server_.listen(serverName_))
        return true;
    if (notifyRunningInstance(request))
        return false;
    // Nobody answers: the socket was left behind by an instance that died.
    QLocalServer::removeServer(serverName_);
    return server_.listen(serverName_);
}

bool SingleInstance::notifyRunningInstance(const QString& request) {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(handOverTimeoutMs))
        return false;
    // One line per request; a line break inside one would split it.
    QByteArray message = request.toUtf8();
    message.replace('\n', ' ');
    socket.write(message + '\n');
    const bool sent = socket.waitForBytesWritten(handOverTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}
