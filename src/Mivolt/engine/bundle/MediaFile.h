#pragma once

#include <gst/gst.h>

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class BundleDirectory;
class FragmentedMp4Writer;
struct Mp4TrackFormat;

// One MP4 file of a recording, fed by the appsinks at the ends of its streams' encoders. It
// learns each track's format from the caps, creates the file once it knows all of them (the
// first samples wait in memory until then) and closes it when every stream has ended. The file is
// written as fragments that stay playable when the process dies; it is finalised later.
//
// Samples arrive on the streaming threads; the callbacks are called there too.
class MediaFile {
public:
    enum class Codec { h264, aac };
    struct Callbacks {
        std::function<void(const std::string& error)> failed; // once, on the first write error
        std::function<void()> closed;                         // once, when the file is closed
    };

    MediaFile(const BundleDirectory& directory, QString name, Callbacks callbacks);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    // Adds a track fed by `appsink` (before the pipeline plays). `priming` is the encoder's delay
    // in samples (audio), cut from the start by an edit list; `bt709` tags video colours.
    void addTrack(GstElement* appsink, Codec codec, unsigned priming = 0, bool bt709 = false);
    // Where the recording ends on the timeline (the last video frame lasts until then).
    void setEnd(GstClockTime end);
    // Closes the file with what it has, for streams that did not end in time.
    void close();
    // Never creates the file from now on, if it does not exist yet (its samples are dropped): for
    // a recording nobody keeps, whose folder may be removed at this moment.
    void abandonIfUnopened();

    const QString& name() const { return name_; }
    bool isClosed() const;
    // Whether the file was written completely (closed without a write error).
    bool isComplete() const;
    std::string error() const;

private:
    struct Track;
    struct Pending;
    static GstFlowReturn onSample(GstElement* appsink, gpointer track);
    static void onEos(GstElement* appsink, gpointer track);
    void take(Track& track, GstSample* sample);
    static Mp4TrackFormat formatOf(const Track& track, GstSample* sample);
    void ended(Track& track);
    void openLocked();
    void closeLocked();
    void failLocked(const std::string& error);

    const BundleDirectory& directory_;
    const QString name_;
    Callbacks callbacks_;
    std::vector<std::unique_ptr<Track>> tracks_;
    mutable std::mutex mutex_;
    std::vector<Pending> pending_;
    std::unique_ptr<FragmentedMp4Writer> writer_;
    std::optional<GstClockTime> end_;
    std::string error_;
    bool closed_ = false;
    bool failed_ = false;
    bool abandoned_ = false;
};
