// The update window as the updater shows it, against a real HTTPS server on 127.0.0.1: what
// came from outside (a reason phrase, a signed feed's version) stays plain text of a bounded
// length; one window at a time, never modal, its title not cut; a user's check during a
// background check is shown when that check ends.
#include "FeedServer.h"
#include "Updater/UpdateDialogs.h"
#include "Updater/Updater.h"
#include "Updater/UpdaterUserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

using Updates::CheckResult;
using Updates::Updater;

namespace {

QList<QMessageBox*> visibleBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

QList<QLabel*> textLabels(QMessageBox* box) {
    QList<QLabel*> labels;
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box->findChild<QLabel*>(QLatin1String(name)))
            labels.append(label);
    return labels;
}

class UpdateWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QApplication::setApplicationDisplayName("MivoltApp");
        server = std::make_unique<FeedServer>();
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server->isRunning()) << server->error().toStdString();
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }
    void TearDown() override {
        for (QMessageBox* box : visibleBoxes())
            delete box;
    }

    // The user's check on an updater with its own dialogs; returns the one window it shows.
    static QMessageBox* userCheck(Updater& updater) {
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        if (!finished.wait(10000))
            return nullptr;
        const QList<QMessageBox*> boxes = visibleBoxes();
        return boxes.size() == 1 ? boxes.first() : nullptr;
    }

    static std::unique_ptr<FeedServer> server;
    QTemporaryDir config;
};

std::unique_ptr<FeedServer> UpdateWindowTest::server;

} // namespace

TEST_F(UpdateWindowTest, MarkupFromTheServerOrTheFeedIsShownAsPlainBoundedText) {
    const QByteArray link = R"(<a href="file:///etc/passwd">CLICK-ME</a>)";
    struct Case {
        const char* name;
        QUrl url;
        QByteArray expectedPart; // as the user reads it
        qsizetype maxInformative;
    };
    const Case cases[] = {
        {"reason phrase", server->url("reason/" + QUrl::toPercentEncoding(link)), link, 700},
        {"version",
         server->publish(
             "markup-version",
             FeedServer::releases(
                 R"(<release version="9&lt;a href=&quot;file:///etc/passwd&quot;&gt;CLICK-ME&lt;/a&gt;"/>)")),
         R"(9<a href="file:///etc/passwd">CLICK-ME</a>)", 300},
        {"900 KiB version",
         server->publish(
             "long-version",
             FeedServer::releases("<release version=\"9" + QByteArray(900 * 1024, '9') + "\"/>")),
         "MivoltApp 9999", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Updater updater(server->settings(c.url), nullptr, nullptr);
        updater.start();
        QMessageBox* box = userCheck(updater);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->informativeText().contains(QString::fromUtf8(c.expectedPart)))
            << box->informativeText().left(300).toStdString();
        EXPECT_LE(box->informativeText().size(), c.maxInformative);
        const QList<QLabel*> labels = textLabels(box);
        ASSERT_EQ(labels.size(), 2);
        for (QLabel* label : labels) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().left(100).toStdString();
            EXPECT_FALSE(label->openExternalLinks());
        }
        delete box;
    }
}

TEST_F(UpdateWindowTest, OneWindowAtATimeNeverModalWithItsWholeTitle) {
    Updater updater(server->settings(server->publish(
                        "up-to-date", FeedServer::releases(R"(<release version="2.0"/>)"))),
                    nullptr, nullptr);
    updater.start();
    QMessageBox* box = userCheck(updater);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "You're up to date!");
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the tray goes on taking clicks";
    QFont bold = box->font();
    bold.setBold(true);
    EXPECT_GE(box->width(),
              QFontMetrics(bold).horizontalAdvance(box->windowTitle() + " \u2014 MivoltApp"));

    // Asked again while it is open: the same window comes to the front; no check, no second one.
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.checkForUpdates();
    EXPECT_TRUE(updater.canCheckForUpdates()) << "no check started";
    EXPECT_EQ(visibleBoxes(), QList<QMessageBox*>{box});

    // A new outcome replaces it.
    delete box;
    Updater failing(server->settings(server->url("missing/releases.xml")), nullptr, nullptr);
    failing.start();
    QMessageBox* error = userCheck(failing);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "Checking for updates failed.");
    EXPECT_EQ(finished.size(), 0);
}

TEST_F(UpdateWindowTest, AUserCheckDuringABackgroundCheckIsShownWhenItEnds) {
    Updates::UpdaterUserDefaults::setHasLaunchedBefore(true);
    Updates::UpdaterUserDefaults::setAutomaticallyChecksForUpdates(true);
    Updater updater(server->settings(server->publish(
                        "up-to-date", FeedServer::releases(R"(<release version="2.0"/>)"))),
                    nullptr, nullptr);
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.start();
    ASSERT_FALSE(updater.canCheckForUpdates()) << "the check at start runs";
    updater.checkForUpdates();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(finished.size(), 1) << "one check for both";
    EXPECT_TRUE(finished[0][1].toBool()) << "shown as the user's";
    const QList<QMessageBox*> boxes = visibleBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->text(), "You're up to date!");

    // Without a user waiting, the next background check that finds nothing stays silent.
    delete boxes.first();
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished[1][1].toBool());
    EXPECT_TRUE(visibleBoxes().isEmpty());
}
