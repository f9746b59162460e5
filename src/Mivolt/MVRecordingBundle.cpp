#include "Mivolt/MVRecordingBundle.h"

#include "Mivolt/MVError.h"
#include "Platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace MVRecordingBundle {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("MVRecordingBundle", text);
}

} // namespace

Schema standardSchema(quint32 displayID, const QString& cameraID, const QString& microphoneID) {
    return Schema{
        SchemaItem::display(displayID,
                            ScreenRecordingExcludeOption::currentProcess |
                                ScreenRecordingExcludeOption::screenRecordingIndicator,
                            MVColorSpace::sRGB, /*showsCursor*/ true, /*mouseEvents*/ true,
                            /*keyboardEvents*/ false, /*includeAudio*/ false,
                            QStringLiteral("display.mp4")),
        SchemaItem::webcam(microphoneID, cameraID, QStringLiteral("webcam.mp4")),
    };
}

QString name(const QDateTime& startTime) {
    const QDateTime local = startTime.toOffsetFromUtc(startTime.offsetFromUtc());
    return local.toString(Qt::ISODate).remove(u':') + QStringLiteral(".mivolt");
}

QString folder() {
    QString problem;
    const QString path = PrivateFolder::temporaryFolder(&problem);
    if (path.isEmpty())
        throw MVError(MVError::Code::fileSystem,
                      tr("The folder for recordings cannot be used: %1.").arg(problem), problem);
    return path;
}

QString newBundlePath(const QDateTime& startTime) {
    return QDir(folder()).filePath(name(startTime));
}

} // namespace MVRecordingBundle
