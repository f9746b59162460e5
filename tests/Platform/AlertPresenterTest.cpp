// The standard alert: a modal warning message box with one "OK" button, run in a nested loop.
#include "Platform/AlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct SeenBox {
    bool found = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text, informativeText;
    QStringList buttons;
    bool messageBold = false, informativeBold = true, buttonHasIcon = true, staysOnTop = false;
};

// Presents an alert with the standard presenter, looks at the box while it is up and presses
// its button; returns once present() has returned.
SeenBox presentAndDismiss(const QString& message, const QString& informativeText) {
    SeenBox seen;
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QApplication::closeAllWindows();
            return;
        }
        seen.found = true;
        seen.icon = box->icon();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons << button->text();
            seen.buttonHasIcon = !button->icon().isNull();
        }
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text() == seen.text)
                seen.messageBold = label->font().bold();
            if (label->text() == seen.informativeText)
                seen.informativeBold = label->font().bold();
        }
        seen.staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        if (!box->buttons().isEmpty())
            box->buttons().front()->click();
    });
    AlertPresenter::current().present(message, informativeText);
    return seen;
}

TEST(AlertPresenter, ShowsAWarningWithTheTextsAndOneOkButton) {
    const SeenBox seen = presentAndDismiss("Recording failed", "The camera stopped working.");
    ASSERT_TRUE(seen.found) << "no modal message box while present() ran";
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.text, "Recording failed");
    EXPECT_EQ(seen.informativeText, "The camera stopped working.");
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    EXPECT_TRUE(seen.messageBold) << "the message is the bold first line";
    EXPECT_FALSE(seen.informativeBold);
    EXPECT_FALSE(seen.buttonHasIcon) << "the OK button carries no style icon";
    EXPECT_TRUE(seen.staysOnTop) << "the alert must come above the floating panels";
}

TEST(AlertPresenter, EmptyInformativeTextStaysEmpty) {
    const SeenBox seen = presentAndDismiss("Cannot start recording", QString());
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.informativeText.isEmpty());
}

TEST(AlertPresenter, AnInstalledPresenterReplacesTheStandardOneUntilRemoved) {
    struct Recorder : AlertPresenter {
        QStringList messages;
        void present(const QString& message, const QString&) override { messages << message; }
    } recorder;
    AlertPresenter::setCurrent(&recorder);
    AlertPresenter::current().present("a", "b");
    AlertPresenter::setCurrent(nullptr);
    EXPECT_EQ(recorder.messages, QStringList{"a"});
    EXPECT_TRUE(presentAndDismiss("c", "d").found);
}

} // namespace
