#include "Platform/AlertPresenter.h"

#include "Platform/DisplayText.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace {
AlertPresenter* installed = nullptr;
} // namespace

void AlertPresenter::present(const QString& message, const QString& informativeText) {
    QMessageBox box;
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setIcon(QMessageBox::Warning);
    // Device and file names and servers' messages end up here: plain text, of a bounded length.
    box.setText(DisplayText::block(message, DisplayText::lineLength * 2));
    box.setInformativeText(DisplayText::block(informativeText));
    DisplayText::makePlain(box);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // The message is the bold first line; the informative text below it stays regular.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    // Some styles put an icon on dialog buttons; an alert's one button carries only its title.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    // Above the floating panels, which stay on top too, and focused, so that it can be seen and
    // dismissed by pointer and keyboard whatever the window manager stacks where.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
}

AlertPresenter& AlertPresenter::current() {
    static AlertPresenter standard;
    return installed ? *installed : standard;
}

void AlertPresenter::setCurrent(AlertPresenter* presenter) {
    installed = presenter;
}
