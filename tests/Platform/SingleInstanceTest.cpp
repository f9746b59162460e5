// One instance per key: later starts hand a reopen to the first, a dead instance's socket is
// taken over.
#include "Platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>

namespace {

QString uniqueKey() {
    return QStringLiteral("SingleInstanceTest-") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

TEST(SingleInstanceTest, LaterStartsHandAReopenToTheFirst) {
    const QString key = uniqueKey();
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);

    for (int start = 1; start <= 2; ++start) {
        SingleInstance later(key);
        EXPECT_FALSE(later.claim());
        ASSERT_TRUE(reopens.count() >= start || reopens.wait(10000));
        EXPECT_EQ(reopens.count(), start);
    }
    EXPECT_TRUE(first.claim()) << "claiming again keeps the claim";
}

TEST(SingleInstanceTest, ASocketLeftByADeadInstanceIsTakenOver) {
    // A file where the socket should be, with nobody listening: what a crash leaves.
    const QString stale = uniqueKey();
    SingleInstance next(stale);
    QFile leftOver(next.serverName());
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();

    EXPECT_TRUE(next.claim());
    QSignalSpy reopens(&next, &SingleInstance::reopenRequested);
    SingleInstance later(stale);
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(reopens.count() == 1 || reopens.wait(10000));
}

// The user's own processes cannot wear the instance out: a request without end is cut off at its
// cap, and a flood of connections is served a few at a time while the listening socket stays.
TEST(SingleInstanceTest, FloodsOfTheUsersOwnProcessesAreCutOff) {
    const QString key = uniqueKey();
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    QSignalSpy refused(&first, &SingleInstance::connectionRefused);
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);

    // 8 MiB without a line break.
    QLocalSocket endless;
    endless.connectToServer(first.serverName());
    ASSERT_TRUE(endless.waitForConnected(5000));
    endless.write(QByteArray(8 << 20, 'x'));
    ASSERT_TRUE(refused.wait(10000));
    EXPECT_TRUE(refused.first().first().toString().contains(u"longer than 4096 bytes"))
        << refused.first().first().toString().toStdString();
    if (endless.state() != QLocalSocket::UnconnectedState) {
        EXPECT_TRUE(endless.waitForDisconnected(10000));
    }

    // More connections than the process has descriptors for.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(first.serverName());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    std::vector<int> flood;
    for (int i = 0; i < 1100; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break; // the listen queue is full: the rest would wait
        }
        flood.push_back(fd);
        QCoreApplication::processEvents();
        EXPECT_LE(first.openConnections(), SingleInstance::maximumConnections);
    }
    EXPECT_GE(flood.size(), 1000u);
    EXPECT_EQ(first.openConnections(), SingleInstance::maximumConnections);
    for (const int fd : flood)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(QFile::exists(first.serverName())) << "the listening socket stays";
    SingleInstance later(key);
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(reopens.count() == 1 || reopens.wait(20000));
}
