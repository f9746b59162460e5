#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QString>

#include <optional>

// manifest.json of a recording bundle: which files hold which streams from which sources, and
// when the recording started (ISO 8601 with the UTC offset). Written when the recording starts,
// so a bundle left by a killed process still says what it holds, and again when it ends.
class BundleManifest {
public:
    static constexpr const char* fileName = "manifest.json";

    struct Source {
        QString id;
        QString name;
    };

    void addDisplay(const QString& file, const Source& display, int width, int height,
                    bool showsCursor);
    void addWebcam(const QString& file, const std::optional<Source>& camera,
                   const std::optional<Source>& microphone);
    void addEvents(const QString& file, bool keyboard);
    // Written with the local UTC offset.
    void setStartTime(const QDateTime& t) { startTime_ = t.toOffsetFromUtc(t.offsetFromUtc()); }
    void setEndTime(const QDateTime& t) { endTime_ = t.toOffsetFromUtc(t.offsetFromUtc()); }

    QByteArray toJson() const;
    // Atomic replace; false when the file cannot be written.
    bool write(const QString& bundleDirectory) const;

private:
    QJsonArray items_;
    QDateTime startTime_;
    QDateTime endTime_;
};
