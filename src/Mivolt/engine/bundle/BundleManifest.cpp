#include "engine/bundle/BundleManifest.h"

#include "engine/bundle/BundleDirectory.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject sourceObject(const BundleManifest::Source& s) {
    return QJsonObject{{"id", s.id}, {"name", s.name}};
}

constexpr std::pair<BundleManifest::State, const char*> stateNames[] = {
    {BundleManifest::State::recording, "recording"},
    {BundleManifest::State::finished, "finished"},
    {BundleManifest::State::recovered, "recovered"},
};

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

void BundleManifest::addEvents(const QString& file, bool keyboard, EventScope scope) {
    QJsonObject item{{"kind", "events"}, {"file", file}, {"keyboard", keyboard}};
    if (scope == EventScope::x11Windows)
        item.insert("scope", "x11Windows");
    items_.append(item);
}

void BundleManifest::setEncoder(const QString& file, const QJsonObject& encoder) {
    for (qsizetype i = 0; i < items_.size(); ++i) {
        QJsonObject item = items_.at(i).toObject();
        if (item.value("file").toString() == file) {
            item.insert("encoder", encoder);
            items_.replace(i, item);
        }
    }
}

QStringList BundleManifest::mediaFiles() const {
    QStringList files;
    for (const QJsonValue& v : items_) {
        const QJsonObject item = v.toObject();
        const QString kind = item.value("kind").toString();
        if (kind == u"display" || kind == u"webcam")
            files << item.value("file").toString();
    }
    return files;
}

QByteArray BundleManifest::toJson() const {
    QJsonObject root{{"format", "mivolt-bundle"}, {"version", 1}, {"items", items_}};
    for (auto [state, name] : stateNames)
        if (state == state_)
            root.insert("state", name);
    if (startTime_.isValid())
        root.insert("startTime", startTime_.toString(Qt::ISODateWithMs));
    if (endTime_.isValid())
        root.insert("endTime", endTime_.toString(Qt::ISODateWithMs));
    if (!note_.isEmpty())
        root.insert("note", note_);
    if (endTime_.isValid())
        root.insert("droppedFrames", qint64(droppedFrames_));
    if (!warnings_.isEmpty())
        root.insert("warnings", QJsonArray::fromStringList(warnings_));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<BundleManifest> BundleManifest::fromJson(const QByteArray& json) {
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    if (root.value("format").toString() != u"mivolt-bundle")
        return std::nullopt;
    BundleManifest m;
    m.items_ = root.value("items").toArray();
    const QString state = root.value("state").toString();
    for (auto [value, name] : stateNames)
        if (state == QLatin1String(name))
            m.state_ = value;
    m.startTime_ = QDateTime::fromString(root.value("startTime").toString(), Qt::ISODateWithMs);
    m.endTime_ = QDateTime::fromString(root.value("endTime").toString(), Qt::ISODateWithMs);
    m.note_ = root.value("note").toString();
    m.droppedFrames_ = quint64(root.value("droppedFrames").toInteger());
    for (const QJsonValue& w : root.value("warnings").toArray())
        m.warnings_ << w.toString();
    // Bundles of earlier versions have no state: an end time meant a clean end.
    if (state.isEmpty() && m.endTime_.isValid())
        m.state_ = State::finished;
    return m;
}

std::optional<BundleManifest> BundleManifest::read(const BundleDirectory& bundle) {
    return fromJson(bundle.read(QString::fromLatin1(fileName)));
}

bool BundleManifest::write(const BundleDirectory& bundle) const {
    return bundle.replaceFile(QString::fromLatin1(fileName), toJson());
}
