#include "Updater/UpdateDialogs.h"

#include "Platform/DisplayText.h"
#include "Platform/Translator.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace Updates {

namespace {

constexpr Translator tr("Updates::UpdateDialogs");

QString applicationName() {
    return QGuiApplication::applicationDisplayName();
}

// Window managers show the title with the application's name after it, next to their buttons;
// a message box is only as wide as its text, so the title would be cut short.
void leaveRoomForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const QString shownTitle = box.windowTitle() + QStringLiteral(" \u2014 ") + applicationName();
    // The window manager's buttons and margins: about four title heights.
    const QFontMetrics metrics(titleFont);
    const int width = metrics.horizontalAdvance(shownTitle) + 4 * metrics.height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QMessageBox* makeBox(QMessageBox::Icon icon, const QString& text, const QString& informative) {
    auto* box = new QMessageBox(icon, tr("Software Update"), text, QMessageBox::NoButton);
    // A message box is modal by default, which would block the tray icon while it is open.
    box->setWindowModality(Qt::NonModal);
    // A dialog is only hidden when answered, so it deletes itself then.
    QObject::connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    box->setInformativeText(informative);
    DisplayText::makePlain(*box);
    leaveRoomForTitle(*box);
    return box;
}

} // namespace

UpdateDialogs::~UpdateDialogs() {
    delete window_.data();
}

void UpdateDialogs::present(QMessageBox* box) {
    if (window_) {
        box->move(window_->pos());
        window_->close();
    }
    window_ = box;
    box->show();
    box->raise();
    box->activateWindow();
}

bool UpdateDialogs::raiseOpenWindow() {
    if (!window_)
        return false;
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

void UpdateDialogs::showUpToDate(const QString& currentVersion) {
    QMessageBox* box = makeBox(QMessageBox::Information, tr("You're up to date!"),
                               tr("%1 %2 is currently the newest version available.")
                                   .arg(applicationName(), DisplayText::line(currentVersion)));
    box->addButton(QMessageBox::Ok);
    present(box);
}

void UpdateDialogs::showUpdateFound(const UpdateItem& item, const QString& currentVersion) {
    // The version comes from the feed: signed, but not a place for markup or a novel.
    const QString version = DisplayText::line(item.displayVersionString, 64);
    QString informative = tr("%1 %2 is now available; you have %3.")
                              .arg(applicationName(), version, DisplayText::line(currentVersion));
    if (item.size)
        informative += QLatin1Char(' ') +
                       tr("Download size: %1.")
                           .arg(QLocale().formattedDataSize(static_cast<qint64>(*item.size)));
    QMessageBox* box =
        makeBox(QMessageBox::Information,
                tr("A new version of %1 is available!").arg(applicationName()), informative);
    // The detailed text is a plain-text editor already.
    box->setDetailedText(DisplayText::block(item.notes));
    const QUrl page = item.downloadPage();
    if (page.isValid()) {
        // Only the page is opened, in the browser; nothing is downloaded or installed here.
        QPushButton* download = box->addButton(tr("Download..."), QMessageBox::AcceptRole);
        QObject::connect(download, &QPushButton::clicked, [page] { Workspace::open(page); });
    }
    box->addButton(tr("Later"), QMessageBox::RejectRole);
    present(box);
}

void UpdateDialogs::showError(const QString& message) {
    QMessageBox* box = makeBox(QMessageBox::Warning, tr("Checking for updates failed."),
                               DisplayText::block(message, 600));
    box->addButton(QMessageBox::Ok);
    present(box);
}

} // namespace Updates
