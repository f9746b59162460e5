// The updater's own dialogs: what they say, and that "Download..." only opens the page.
#include "Updater/UpdateDialogs.h"
#include "Platform/Workspace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

namespace {

QMessageBox* openBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QAbstractButton* buttonWithText(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Clicks the button and waits until the box has gone.
void answer(QMessageBox* box, QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QSignalSpy gone(box, &QObject::destroyed);
    button->click();
    ASSERT_TRUE(gone.wait(5000)) << "an answered dialog deletes itself";
}

} // namespace

TEST(UpdateDialogsTest, FoundUpToDateAndError) {
    QApplication::setApplicationDisplayName("MivoltApp");
    std::vector<QUrl> opened;
    Workspace::setOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    Updates::UpdateDialogs dialogs;

    Updates::UpdateItem item;
    item.displayVersionString = "2.1";
    item.notes = "Faster start.";
    item.notesLink = QUrl("https://mivolt.example.com/releases/2.1");
    item.downloadLink = QUrl("https://mivolt.example.com/download/mivolt-2.1.tar.xz");
    item.size = 12'345'678;
    dialogs.showUpdateFound(item, "2.0");
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "A new version of MivoltApp is available!");
    EXPECT_TRUE(box->informativeText().startsWith("MivoltApp 2.1 is now available; you have 2.0."))
        << box->informativeText().toStdString();
    EXPECT_EQ(box->detailedText(), "Faster start.");
    answer(box, buttonWithText(box, "Download..."));
    EXPECT_EQ(opened, std::vector<QUrl>{item.downloadLink});

    dialogs.showUpToDate("2.1");
    box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "You're up to date!");
    EXPECT_EQ(box->informativeText(), "MivoltApp 2.1 is currently the newest version available.");
    answer(box, box->button(QMessageBox::Ok));

    dialogs.showError("The update server did not answer in time.");
    box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->informativeText(), "The update server did not answer in time.");
    answer(box, box->button(QMessageBox::Ok));
    EXPECT_EQ(opened.size(), 1u) << "nothing else was opened";
    Workspace::setOpener({});
}
