#include "engine/PipelineError.h"

#include "engine/GstHandle.h"

#include <memory>

MVError pipelineErrorFromMessage(GstMessage* message, MVError::Code code,
                                 QString localizedDescription) {
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    gst_message_parse_error(message, &rawError, &rawDebug);
    std::unique_ptr<GError, GErrorDeleter> error(rawError);
    std::unique_ptr<gchar, GFreeDeleter> debug(rawDebug);

    const QString element = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    QString detail = element + QStringLiteral(": ") +
                     QString::fromUtf8(error ? error->message : "unknown error");
    if (debug && *debug)
        detail += QStringLiteral(" (%1)").arg(QString::fromUtf8(debug.get()));
    return MVError(code, std::move(localizedDescription), std::move(detail));
}

void dumpPipelineGraph(GstElement* pipeline, const char* reason) {
    GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN(pipeline), GST_DEBUG_GRAPH_SHOW_ALL, reason);
}
