#include "Updater/UpdateDialogs.h"

#include "Platform/Translator.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace Updates {

namespace {

constexpr Translator tr("Updates::UpdateDialogs");

QString applicationName() {
    return QGuiApplication::applicationDisplayName();
}

QMessageBox* makeBox(QMessageBox::Icon icon, const QString& text, const QString& informative) {
    auto* box = new QMessageBox(icon, tr("Software Update"), text, QMessageBox::NoButton);
    // A dialog is only hidden when answered, so it deletes itself then.
    QObject::connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informative);
    return box;
}

} // namespace

void UpdateDialogs::showUpToDate(const QString& currentVersion) {
    QMessageBox* box = makeBox(QMessageBox::Information, tr("You're up to date!"),
                               tr("%1 %2 is currently the newest version available.")
                                   .arg(applicationName(), currentVersion));
    box->addButton(QMessageBox::Ok);
    box->show();
}

void UpdateDialogs::showUpdateFound(const UpdateItem& item, const QString& currentVersion) {
    QString informative = tr("%1 %2 is now available; you have %3.")
                              .arg(applicationName(), item.displayVersionString, currentVersion);
    if (item.size)
        informative += QLatin1Char(' ') +
                       tr("Download size: %1.")
                           .arg(QLocale().formattedDataSize(static_cast<qint64>(*item.size)));
    QMessageBox* box =
        makeBox(QMessageBox::Information,
                tr("A new version of %1 is available!").arg(applicationName()), informative);
    box->setDetailedText(item.notes);
    const QUrl page = item.downloadPage();
    if (page.isValid()) {
        // Only the page is opened, in the browser; nothing is downloaded or installed here.
        QPushButton* download = box->addButton(tr("Download..."), QMessageBox::AcceptRole);
        QObject::connect(download, &QPushButton::clicked, [page] { Workspace::open(page); });
    }
    box->addButton(tr("Later"), QMessageBox::RejectRole);
    box->show();
}

void UpdateDialogs::showError(const QString& message) {
    QMessageBox* box = makeBox(QMessageBox::Warning, tr("Checking for updates failed."), message);
    box->addButton(QMessageBox::Ok);
    box->show();
}

} // namespace Updates
