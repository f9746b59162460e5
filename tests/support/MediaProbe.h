#pragma once

#include <QString>

#include <optional>
#include <vector>

// What ffprobe finds in a media file, decoding every frame to count them.
struct MediaProbe {
    struct Stream {
        QString type;  // "video", "audio"
        QString codec; // "h264", "aac"
        int width = 0;
        int height = 0;
        int frames = 0;       // decoded frames (video)
        double duration = 0;  // seconds
        double startTime = 0; // of the first presented sample, seconds
        int hasBFrames = 0;
        QString colorPrimaries;
        QString colorTransfer;
        QString colorSpace;
    };

    double duration = 0; // of the container, seconds
    std::vector<Stream> streams;

    // None when ffprobe cannot read the file at all.
    static std::optional<MediaProbe> of(const QString& path);
    const Stream* stream(const QString& type) const;
    // Whether the presentation times of every stream's packets increase (in decoding order,
    // for streams without frame reordering).
    static bool timestampsIncrease(const QString& path);
};
