#include "MivoltApp/AppCommands.h"

#include "Updater/Updater.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>

namespace MivoltApp {

AppCommands::AppCommands(Updates::Updater* environmentUpdater, QObject* parent)
    : QObject(parent)
    , updater_(environmentUpdater)
    , about_(tr("About %1").arg(QGuiApplication::applicationDisplayName()))
    // Three full stops, as the command has always been written.
    , checkForUpdates_(tr("Check for updates..."))
    , quit_(tr("Quit")) {
    about_.setMenuRole(QAction::AboutRole);
    quit_.setMenuRole(QAction::QuitRole);
    quit_.setShortcut(QKeySequence::Quit);
    connect(&about_, &QAction::triggered, this, &AppCommands::showAbout);
    connect(&checkForUpdates_, &QAction::triggered, this,
            [this] { updater_.value().checkForUpdates(); });
    connect(&quit_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(&updater_, &SoftwareUpdater::objectWillChange, this, &AppCommands::evaluate);
    evaluate();
}

void AppCommands::addTo(QMenu& menu) {
    menu.addAction(&about_);
    menu.addAction(&checkForUpdates_);
    menu.addSeparator();
    menu.addAction(&quit_);
}

void AppCommands::requestCheckForUpdates() {
    updater_.value().checkForUpdates();
}

void AppCommands::evaluate() {
    updater_.update();
    checkForUpdates_.setEnabled(updater_.value().canCheckForUpdates());
}

void AppCommands::showAbout() {
    const QString name = QGuiApplication::applicationDisplayName();
    auto* box = new QMessageBox(QMessageBox::Information, tr("About %1").arg(name),
                                tr("%1 %2").arg(name, QCoreApplication::applicationVersion()),
                                QMessageBox::Ok);
    box->setInformativeText(tr("A demonstration of the Mivolt screen-recording SDK: records "
                               "the screen, the camera and the microphone from a tray icon."));
    // A message box is modal by default: the tray would take no click while it is open.
    box->setWindowModality(Qt::NonModal);
    connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    box->show();
}

} // namespace MivoltApp
