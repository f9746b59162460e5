#include "Mp4Decoding.h"

#include <QProcess>
#include <gst/gst.h>

#include <cstring>
#include <stdexcept>

namespace {

QProcess& runFfmpeg(QProcess& p, const QStringList& args) {
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(-1))
        throw std::runtime_error("ffmpeg did not finish");
    return p;
}

struct Counts {
    int videoFrames = 0;
    int64_t audioSamples = 0;
    int64_t videoEndNs = 0;
};

void onVideo(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* c = static_cast<Counts*>(data);
    ++c->videoFrames;
    if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer))
        c->videoEndNs = std::max<int64_t>(
            c->videoEndNs, int64_t(GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer)));
}

void onAudio(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    // decoded to mono S16 by the chain below
    static_cast<Counts*>(data)->audioSamples += int64_t(gst_buffer_get_size(buffer) / 2);
}

} // namespace

Mp4Decoding::Ffmpeg Mp4Decoding::ffmpeg(const std::string& path) {
    QProcess p;
    runFfmpeg(p,
              {"-nostdin", "-v", "error", "-i", QString::fromStdString(path), "-f", "null", "-"});
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
            p.readAllStandardError().toStdString()};
}

std::vector<float> Mp4Decoding::ffmpegAudio(const std::string& path) {
    QProcess p;
    runFfmpeg(p, {"-nostdin", "-v", "error", "-i", QString::fromStdString(path), "-map", "0:a:0",
                  "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<float> out(size_t(raw.size()) / sizeof(float));
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
}

Mp4Decoding::Gstreamer Mp4Decoding::gstreamer(const std::string& path, bool video, bool audio) {
    gst_init(nullptr, nullptr);
    std::string description = "filesrc location=\"" + path + "\" ! qtdemux name=demux";
    if (video)
        description += " demux.video_0 ! queue ! decodebin ! fakesink name=video "
                       "signal-handoffs=true sync=false";
    if (audio)
        description += " demux.audio_0 ! queue ! decodebin ! audioconvert ! "
                       "audio/x-raw,format=S16LE,channels=1 ! fakesink name=audio "
                       "signal-handoffs=true sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        throw std::runtime_error("cannot build " + description + ": " + message);
    }
    Counts counts;
    for (const char* name : {"video", "audio"}) {
        if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name)) {
            g_signal_connect(
                sink, "handoff",
                std::string(name) == "video" ? G_CALLBACK(onVideo) : G_CALLBACK(onAudio), &counts);
            gst_object_unref(sink);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    Gstreamer result;
    result.ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* e = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &e, &debug);
        result.error = std::string(e->message) + " (" + (debug ? debug : "") + ")";
        g_error_free(e);
        g_free(debug);
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    result.videoFrames = counts.videoFrames;
    result.audioSamples = counts.audioSamples;
    result.videoEndNs = counts.videoEndNs;
    return result;
}
