// One instance per key: later starts hand a reopen to the first, a dead instance's socket is
// taken over.
#include "Platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <QFile>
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
