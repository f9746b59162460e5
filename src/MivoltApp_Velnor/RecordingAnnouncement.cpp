#include "MivoltApp_Velnor/RecordingAnnouncement.h"

#include "MivoltApp_Velnor/ShowAlert.h"
#include "Platform/DesktopNotification.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace MivoltApp_Velnor {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("MivoltApp_Velnor::RecordingAnnouncement", text);
}

QString shownPath(const QUrl& bundle) {
    return QDir::toNativeSeparators(bundle.isLocalFile() ? bundle.toLocalFile()
                                                         : bundle.toString());
}

} // namespace

void RecordingAnnouncement::open(const QUrl& bundle) {
    Workspace::open(bundle, [bundle](bool opened) {
        if (!opened)
            showAlert(tr("The recording could not be opened"),
                      tr("No application opened it. The recording is saved in %1")
                          .arg(shownPath(bundle)));
    });
}

void RecordingAnnouncement::announce(const QUrl& bundle) {
    open(bundle);
    const QFileInfo info(bundle.toLocalFile());
    DesktopNotification::shared().show(
        tr("Recording finished"),
        tr("%1 is saved in %2.")
            .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())),
        {{QStringLiteral("default"), tr("Open")}, {QStringLiteral("open"), tr("Open")}},
        [bundle](const QString&) { open(bundle); });
}

} // namespace MivoltApp_Velnor
