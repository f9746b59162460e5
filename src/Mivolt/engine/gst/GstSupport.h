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

// What a user is told when a recording cannot be saved as it was made, worded here once: whether
// the disk is full, that recording stopped, what is kept and where, and when
// `mivolt-record --repair` finishes what could not be finished.
//
// Whether a write error's text (strerror) says that the disk or the user's quota is full.
bool isDiskFull(const QString& error);
// A file of the recording could not be written while recording (fileSystem): recording stops,
// and what was written up to then is kept in `bundle`.
MVError writeFailed(const QString& bundle, const QString& file, const QString& error);
// Stop could not finish every file. `cut`: a write error cut a file short (what was written
// before it is kept); otherwise every file is whole and only its finalisation failed, so nothing
// was lost. `diskFull`: the disk filled. The text names the repair that finishes the bundle.
QString unfinishedDescription(const QString& bundle, bool cut, bool diskFull);
// The sentence that tells how `bundle`, left unfinished, is finished later.
QString repairHint(const QString& bundle, bool diskFull);

// Writes a graph of the pipeline to GST_DEBUG_DUMP_DOT_DIR, when that is set.
void dumpGraph(GstElement* pipeline, const char* reason);

} // namespace GstSupport
