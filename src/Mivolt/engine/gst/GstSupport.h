#pragma once

#include "Mivolt/MVError.h"
#include "engine/gst/GstHandle.h"

#include <QString>

// Small helpers over GStreamer's C API that every part of the engine uses.
namespace GstSupport {

// A new element, its floating reference sunk; throws MVError (pipelineFailed, with
// `localizedDescription`) when its plugin is not installed.
ElementHandle make(const char* factory, const char* name, const QString& localizedDescription);
void setCaps(GstElement* capsfilter, const char* description);
// The system clock's time now: every pipeline of the SDK runs on it.
GstClockTime now();

// An ERROR or WARNING message, taken apart.
struct Message {
    GQuark domain = 0;
    int code = 0;
    QString text;   // GStreamer's message
    QString debug;  // its debug string
    QString source; // the name of the element that posted it
    // "source: text (debug)"
    QString detail() const;
};
Message parse(GstMessage* message);

// Writes a graph of the pipeline to GST_DEBUG_DUMP_DOT_DIR, when that is set.
void dumpGraph(GstElement* pipeline, const char* reason);

} // namespace GstSupport
