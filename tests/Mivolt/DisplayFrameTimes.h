#pragma once

// The frame times of a display.mp4, for its variable rate: unchanged frames are skipped, so a
// static screen gets a frame twice a second only, each on a frame time of the 30 fps clock.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The presentation times of the video packets (ffprobe), in seconds, in order.
inline std::vector<double> videoFrameTimes(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    std::vector<double> times;
    if (!ffprobe.waitForFinished(-1) || ffprobe.exitCode() != 0)
        return times;
    for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    std::sort(times.begin(), times.end());
    return times;
}

// Frames a whole number of frame times apart (30 fps), never two in one frame time, and at
// most half a second apart (the heartbeat of a static screen), and a frame for a capture that
// woke up late.
inline void expectDisplayFrameTimes(const std::vector<double>& times) {
    constexpr double frame = 1.0 / 30;
    ASSERT_FALSE(times.empty());
    for (size_t i = 1; i < times.size(); ++i) {
        const double frames = (times[i] - times[0]) / frame;
        EXPECT_NEAR(frames, std::round(frames), 0.01) << "frame " << i << " at " << times[i];
        EXPECT_GE(times[i] - times[i - 1], frame * 0.99) << "frame " << i;
        EXPECT_LE(times[i] - times[i - 1], 0.5 + frame * 1.01) << "frame " << i;
    }
}
