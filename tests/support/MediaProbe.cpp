#include "MediaProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <map>

std::optional<MediaProbe> MediaProbe::of(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(-1) || ffprobe.exitCode() != 0)
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    MediaProbe probe;
    probe.duration = root[u"format"][u"duration"].toString().toDouble();
    for (const QJsonValue& v : root[u"streams"].toArray()) {
        const QJsonObject s = v.toObject();
        Stream stream;
        stream.type = s[u"codec_type"].toString();
        stream.codec = s[u"codec_name"].toString();
        stream.width = s[u"width"].toInt();
        stream.height = s[u"height"].toInt();
        stream.frames = s[u"nb_read_frames"].toString().toInt();
        stream.duration = s[u"duration"].toString().toDouble();
        stream.startTime = s[u"start_time"].toString().toDouble();
        stream.hasBFrames = s[u"has_b_frames"].toInt();
        stream.colorPrimaries = s[u"color_primaries"].toString();
        stream.colorTransfer = s[u"color_transfer"].toString();
        stream.colorSpace = s[u"color_space"].toString();
        probe.streams.push_back(stream);
    }
    if (probe.streams.empty())
        return std::nullopt;
    return probe;
}

const MediaProbe::Stream* MediaProbe::stream(const QString& type) const {
    for (const Stream& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

bool MediaProbe::timestampsIncrease(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("packet=stream_index,pts"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    if (!ffprobe.waitForFinished(-1) || ffprobe.exitCode() != 0)
        return false;
    std::map<int, qint64> last;
    for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 2)
            continue;
        const int stream = fields[0].toInt();
        const qint64 pts = fields[1].toLongLong();
        if (auto it = last.find(stream); it != last.end() && pts <= it->second)
            return false;
        last[stream] = pts;
    }
    return !last.empty();
}
