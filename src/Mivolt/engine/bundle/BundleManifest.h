#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class BundleDirectory;

// manifest.json of a recording bundle: which files hold which streams from which sources, when
// the recording started and ended (ISO 8601 with the UTC offset), and whether it ended cleanly.
// Written when the recording starts, so a bundle left by a killed process still says what it
// holds and that it was not finished, and again when it ends.
class BundleManifest {
public:
    static constexpr const char* fileName = "manifest.json";

    enum class State {
        recording, // not ended yet, or the process died: recovery finalises it
        finished,  // ended and its files finalised
        recovered, // finalised by a recovery after the recording process died
    };
    struct Source {
        QString id;
        QString name;
    };

    void addDisplay(const QString& file, const Source& display, int width, int height,
                    bool showsCursor);
    void addWebcam(const QString& file, const std::optional<Source>& camera,
                   const std::optional<Source>& microphone);
    // Where the events were seen: the whole screen, or only over the X11 windows of a Wayland
    // desktop ("scope": "x11Windows"; no application sees the rest of its input).
    enum class EventScope { screen, x11Windows };
    void addEvents(const QString& file, bool keyboard, EventScope scope = EventScope::screen);
    // How the video of a media item's file was encoded (its "encoder" object).
    void setEncoder(const QString& file, const QJsonObject& encoder);
    // Written with the local UTC offset.
    void setStartTime(const QDateTime& t) { startTime_ = t.toOffsetFromUtc(t.offsetFromUtc()); }
    void setEndTime(const QDateTime& t) { endTime_ = t.toOffsetFromUtc(t.offsetFromUtc()); }
    void setState(State state) { state_ = state; }
    // A note for the reader, e.g. why the recording ended.
    void setNote(const QString& note) { note_ = note; }
    void setDroppedFrames(quint64 frames) { droppedFrames_ = frames; }
    void setWarnings(const QStringList& warnings) { warnings_ = warnings; }

    State state() const { return state_; }
    bool hasEndTime() const { return endTime_.isValid(); }
    // The MP4 files of the bundle (display and webcam items).
    QStringList mediaFiles() const;

    QByteArray toJson() const;
    // None when `json` is not a bundle manifest.
    static std::optional<BundleManifest> fromJson(const QByteArray& json);
    static std::optional<BundleManifest> read(const BundleDirectory& bundle);
    // Atomic replace; false when the file cannot be written.
    bool write(const BundleDirectory& bundle) const;

private:
    QJsonArray items_;
    QDateTime startTime_;
    QDateTime endTime_;
    State state_ = State::recording;
    QString note_;
    quint64 droppedFrames_ = 0;
    QStringList warnings_;
};
