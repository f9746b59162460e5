#include "engine/BundleManifest.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QJsonObject sourceObject(const BundleManifest::Source& s) {
    return QJsonObject{{"id", s.id}, {"name", s.name}};
}

} // namespace

void BundleManifest::addDisplay(const QString& file, const Source& display, int width, int height,
                                bool showsCursor) {
    items_.append(QJsonObject{{"kind", "display"},
                              {"file", file},
                              {"display", sourceObject(display)},
                              {"width", width},
                              {"height", height},
                              {"frameRate", 30},
                              {"colorSpace", "sRGB"},
                              {"showsCursor", showsCursor}});
}

void BundleManifest::addWebcam(const QString& file, const std::optional<Source>& camera,
                               const std::optional<Source>& microphone) {
    QJsonObject item{{"kind", "webcam"}, {"file", file}};
    if (camera)
        item.insert("camera", sourceObject(*camera));
    if (microphone)
        item.insert("microphone", sourceObject(*microphone));
    items_.append(item);
}

void BundleManifest::addEvents(const QString& file, bool keyboard) {
    items_.append(QJsonObject{{"kind", "events"}, {"file", file}, {"keyboard", keyboard}});
}

QByteArray BundleManifest::toJson() const {
    QJsonObject root{{"format", "mivolt-bundle"}, {"version", 1}, {"items", items_}};
    if (startTime_.isValid())
        root.insert("startTime", startTime_.toString(Qt::ISODateWithMs));
    if (endTime_.isValid())
        root.insert("endTime", endTime_.toString(Qt::ISODateWithMs));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool BundleManifest::write(const QString& bundleDirectory) const {
    QSaveFile file(QDir(bundleDirectory).filePath(QString::fromLatin1(fileName)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(toJson());
    return file.commit();
}
