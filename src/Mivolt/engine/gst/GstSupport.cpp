#include "engine/gst/GstSupport.h"

#include "Platform/Translator.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace GstSupport {

ElementHandle make(const char* factory, const char* name, const QString& localizedDescription) {
    GstElement* e = gst_element_factory_make(factory, name);
    if (!e)
        throw MVError(MVError::Code::pipelineFailed, localizedDescription,
                      QStringLiteral("GStreamer element \"%1\" is not installed")
                          .arg(QString::fromUtf8(factory)));
    return ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(e)));
}

void setCaps(GstElement* capsfilter, const char* description) {
    std::unique_ptr<GstCaps, GstCapsDeleter> caps(gst_caps_from_string(description));
    g_object_set(capsfilter, "caps", caps.get(), nullptr);
}

bool isDiskFull(const QString& error) {
    for (int code : {ENOSPC, EDQUOT})
        if (error.contains(QString::fromLocal8Bit(std::strerror(code))))
            return true;
    return false;
}

constexpr Translator tr("GstSupport");

QString repairHint(const QString& bundle, bool diskFull) {
    return (diskFull ? tr("Once there is space again, “mivolt-record --repair %1” finishes it.")
                     : tr("“mivolt-record --repair %1” finishes it."))
        .arg(bundle);
}

MVError writeFailed(const QString& bundle, const QString& file, const QString& error) {
    const QString description =
        isDiskFull(error)
            ? tr("The disk is full, so recording stopped. What was recorded up to then is saved "
                 "in “%1”.")
                  .arg(bundle)
            : tr("The recording could not be written (%1), so recording stopped. What was "
                 "recorded up to then is saved in “%2”.")
                  .arg(error, bundle);
    return MVError(MVError::Code::fileSystem, description,
                   QStringLiteral("%1: %2").arg(file, error));
}

QString unfinishedDescription(const QString& bundle, bool cut, bool diskFull) {
    QString first;
    if (cut)
        first = diskFull ? tr("The disk is full, so recording stopped. What was recorded up to "
                              "then is saved in “%1”.")
                         : tr("Only part of the recording could be saved, in “%1”.");
    else
        first = diskFull ? tr("The disk is full, so the recording in “%1” could not be "
                              "finished. Nothing that was recorded is lost.")
                         : tr("The recording in “%1” could not be finished. Nothing that was "
                              "recorded is lost.");
    return first.arg(bundle) + u' ' + repairHint(bundle, diskFull);
}

GstClockTime now() {
    GstClock* clock = gst_system_clock_obtain();
    const GstClockTime t = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return t;
}

Message parse(GstMessage* message) {
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &rawError, &rawDebug);
    else
        gst_message_parse_error(message, &rawError, &rawDebug);
    std::unique_ptr<GError, GErrorDeleter> error(rawError);
    std::unique_ptr<gchar, GFreeDeleter> debug(rawDebug);
    Message m;
    if (error) {
        m.domain = error->domain;
        m.code = error->code;
        m.text = QString::fromUtf8(error->message);
    } else {
        m.text = QStringLiteral("unknown error");
    }
    if (debug)
        m.debug = QString::fromUtf8(debug.get());
    m.source = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    return m;
}

QString Message::detail() const {
    QString d = source + QStringLiteral(": ") + text;
    if (!debug.isEmpty())
        d += QStringLiteral(" (%1)").arg(debug);
    return d;
}

void dumpGraph(GstElement* pipeline, const char* reason) {
    GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN(pipeline), GST_DEBUG_GRAPH_SHOW_ALL, reason);
}

} // namespace GstSupport
