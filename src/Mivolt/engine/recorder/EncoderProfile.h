#pragma once

#include <QJsonObject>

#include <gst/gst.h>

// How a recording's H.264 encoder (x264enc) is set up: one row of a table, picked by the size of
// the picture. Quality-based rate control: every frame gets the quality of the row's quantizer
// (x264's constant rate factor), so text stays sharp and a moving picture does not smear, and
// the file grows with what changes on screen. A cap on the bitrate, over a buffer of the row's
// length, bounds the bursts of a screen that changes entirely every frame.
struct EncoderProfile {
    const char* name;
    int maxPixels;           // the largest picture (width x height) the row is for
    const char* rateControl; // x264enc "pass": "qual" (constant quality) or "cbr"
    int quantizer;           // the quality with "qual" (lower is better; 23 is x264's default)
    const char* preset;      // x264enc "speed-preset"
    const char* tune;        // x264enc "tune" flags
    // Frames between key frames. A fragment of the file starts at each: two a second keep the
    // loss of a killed recording under a second.
    int keyFrameFrames;
    int maxBitrateKbps; // the cap for bursts (with "cbr": the bitrate)
    int bufferMs;       // the length of the buffer the cap is measured over
    int threads;        // encoder threads; 0: as many as the cores the process may run on
    int maxThreads;     // the most threads worth taking with `threads` 0

    // The display's row for a picture of this size.
    static const EncoderProfile& forDisplay(int width, int height);
    // The camera's row for a picture of this size.
    static const EncoderProfile& forCamera(int width, int height);

    // The threads the encoder gets on this machine.
    int encoderThreads() const;
    void apply(GstElement* x264enc, bool allowFrameReordering) const;
    // For the manifest: the row as it was applied.
    QJsonObject toJson() const;
};
