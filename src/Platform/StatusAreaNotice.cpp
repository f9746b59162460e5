#include "Platform/StatusAreaNotice.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

StatusAreaNotice::StatusAreaNotice(QObject* parent)
    : QObject(parent) {}

StatusAreaNotice::~StatusAreaNotice() {
    delete box_;
}

void StatusAreaNotice::show() {
    if (!box_) {
        const QString name = QGuiApplication::applicationDisplayName();
        box_ = new QMessageBox(QMessageBox::Information, name,
                               tr("%1 is running, but this desktop shows no system tray for its "
                                  "icon.")
                                   .arg(name),
                               QMessageBox::Ok);
        box_->setTextFormat(Qt::PlainText);
        box_->setInformativeText(
            tr("Start %1 again to open its panel at the top right of the screen.\n\n"
               "To get a tray icon, run a desktop panel with a system tray (for example tint2, "
               "trayer or the panels of KDE, Xfce and MATE); on GNOME, install the "
               "\"AppIndicator and KStatusNotifierItem Support\" extension "
               "(gnome-shell-extension-appindicator).")
                .arg(name));
        box_->button(QMessageBox::Ok)->setIcon(QIcon());
        box_->setWindowModality(Qt::NonModal);
        box_->setAttribute(Qt::WA_DeleteOnClose);
    }
    box_->show();
    box_->raise();
}

void StatusAreaNotice::close() {
    if (box_)
        box_->close();
}

bool StatusAreaNotice::isShown() const {
    return box_ && box_->isVisible();
}
