#include "Platform/SingleInstance.h"

#include "Platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr QByteArrayView reopenMessage = "reopen\n";
// Only for the hand-over at start-up, before the event loop runs.
constexpr int handOverTimeoutMs = 2000;
// A connection that has not sent its line by then is closed: it holds one of the few places.
constexpr int requestTimeoutMs = 5000;

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool fillAddress(const QString& path, sockaddr_un& address) {
    const QByteArray encoded = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent) {
    QString problem;
    const QString folder = PrivateFolder::runtimeFolder(&problem);
    if (folder.isEmpty())
        qWarning().noquote() << QStringLiteral("No private folder for the single-instance socket "
                                               "(%1): running without one.")
                                    .arg(problem);
    else
        serverName_ = QDir(folder).filePath(key + QStringLiteral(".socket"));
}

SingleInstance::~SingleInstance() {
    notifier_.reset();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(QFile::encodeName(serverName_).constData());
    }
}

bool SingleInstance::claim(const QString& request) {
    if (claimed_)
        return true;
    if (serverName_.isEmpty())
        return claimed_ = true;
    if (notifyRunningInstance(request))
        return false;
    // Nobody of ours answers: a socket left behind by an instance that died, or none yet.
    ::unlink(QFile::encodeName(serverName_).constData());
    if (!listen()) {
        qWarning().noquote() << QStringLiteral("Cannot listen on %1 (%2): running without a "
                                               "single-instance socket.")
                                    .arg(serverName_, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return claimed_ = true;
}

bool SingleInstance::listen() {
    sockaddr_un address;
    if (!fillAddress(serverName_, address)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The folder is private already; the socket is the user's alone too.
    if (bound)
        ::chmod(address.sun_path, 0600);
    if (!bound || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    listenFd_ = fd;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (connections_ < maximumConnections) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            serve(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors: the listening socket stays, and waits a moment before it takes
            // the next one from the queue.
            notifier_->setEnabled(false);
            QTimer::singleShot(1000, this, [this] {
                if (notifier_)
                    notifier_->setEnabled(true);
            });
        }
        return; // EAGAIN: the queue is empty
    }
    // At the cap: the rest waits in the queue until a connection ends.
    notifier_->setEnabled(false);
}

void SingleInstance::refuse(const QString& why) {
    qWarning().noquote() << QStringLiteral("Single-instance socket %1: %2").arg(serverName_, why);
    emit connectionRefused(why);
}

void SingleInstance::serve(int fd) {
    const std::optional<uid_t> peer = peerUser(fd);
    if (!peer || *peer != ::geteuid()) {
        ::close(fd);
        refuse(peer ? QStringLiteral("refused a request from another user (uid %1)").arg(*peer)
                    : QStringLiteral("refused a request whose sender is unknown"));
        return;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    ++connections_;
    socket->setReadBufferSize(maximumRequestBytes);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [this, socket] {
        refuse(QStringLiteral("closed a connection that sent no request in time"));
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(requestTimeoutMs);
    const auto readMessages = [this, socket] {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine(maximumRequestBytes + 1);
            if (line == reopenMessage)
                emit reopenRequested();
            else
                emit requestReceived(QString::fromUtf8(line.chopped(1)));
        }
        if (socket->bytesAvailable() >= maximumRequestBytes) {
            refuse(QStringLiteral("closed a connection whose request is longer than %1 bytes")
                       .arg(maximumRequestBytes));
            socket->abort();
            socket->deleteLater();
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, readMessages);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this] {
        --connections_;
        if (notifier_)
            notifier_->setEnabled(true);
    });
    readMessages();
}

bool SingleInstance::notifyRunningInstance(const QString& request) {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(handOverTimeoutMs))
        return false;
    // Nothing is told to a listener that is not this user's own.
    const std::optional<uid_t> peer = peerUser(int(socket.socketDescriptor()));
    if (!peer || *peer != ::geteuid()) {
        qWarning().noquote() << QStringLiteral("%1 is held by another user (uid %2): not sending "
                                               "it anything, running as the instance.")
                                    .arg(serverName_)
                                    .arg(peer ? qint64(*peer) : -1);
        socket.abort();
        return false;
    }
    // One line per request; a line break inside one would split it.
    QByteArray message = request.toUtf8().left(maximumRequestBytes - 1);
    message.replace('\n', ' ');
    socket.write(message + '\n');
    const bool sent = socket.waitForBytesWritten(handOverTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}
