#pragma once

#include "Mivolt/MVError.h"

#include <gst/gst.h>

// Turns an ERROR message of a pipeline into the SDK's error: `localizedDescription` is the text
// a user is shown, the debug description carries GStreamer's message, debug string and the
// element that posted it.
MVError pipelineErrorFromMessage(GstMessage* message, MVError::Code code,
                                 QString localizedDescription);

// Writes a graph of the pipeline to GST_DEBUG_DUMP_DOT_DIR, when that is set.
void dumpPipelineGraph(GstElement* pipeline, const char* reason);
