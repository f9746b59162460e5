#include "EncodedStream.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

struct Unref {
    void operator()(gpointer p) const { gst_object_unref(p); }
};
using Element = std::unique_ptr<GstElement, Unref>;

std::vector<uint8_t> codecData(GstCaps* caps) {
    const GValue* v = gst_structure_get_value(gst_caps_get_structure(caps, 0), "codec_data");
    if (!v)
        throw std::runtime_error("caps without codec_data");
    GstBuffer* buffer = gst_value_get_buffer(v);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    std::vector<uint8_t> out(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return out;
}

// Runs `description` (ending in an appsink named "sink") to its end and collects every sample.
EncodedStream run(const std::string& description) {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    Element pipeline(gst_parse_launch(description.c_str(), &error));
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot build " + description + ": " + message);
    }
    Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    EncodedStream stream;
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))) {
        if (stream.samples.empty()) {
            GstCaps* caps = gst_sample_get_caps(sample);
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            if (gst_structure_has_name(s, "video/x-h264")) {
                stream.format.codec = Mp4TrackFormat::Codec::h264;
                stream.format.timescale = 90000;
                gst_structure_get_int(s, "width", &stream.format.width);
                gst_structure_get_int(s, "height", &stream.format.height);
                stream.format.bt709 = true;
                stream.format.avcC = codecData(caps);
            } else {
                stream.format.codec = Mp4TrackFormat::Codec::aac;
                gst_structure_get_int(s, "rate", &stream.format.sampleRate);
                gst_structure_get_int(s, "channels", &stream.format.channels);
                stream.format.timescale = uint32_t(stream.format.sampleRate);
                stream.format.audioSpecificConfig = codecData(caps);
                stream.format.priming = 1024;
            }
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        EncodedStream::Sample out;
        out.pts = int64_t(GST_BUFFER_PTS(buffer));
        out.dts = GST_BUFFER_DTS_IS_VALID(buffer) ? int64_t(GST_BUFFER_DTS(buffer)) : out.pts;
        out.keyframe = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        out.data.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
        stream.samples.push_back(std::move(out));
    }
    GstBus* bus = gst_element_get_bus(pipeline.get());
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool failed = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (failed || stream.samples.empty())
        throw std::runtime_error("encoding failed: " + description);
    // x264enc starts its times 1000 hours in (to keep B-frame decode times positive): the stream's
    // own timeline starts at its first decode time.
    const int64_t first = stream.samples.front().dts;
    for (EncodedStream::Sample& s : stream.samples) {
        s.pts -= first;
        s.dts -= first;
    }
    return stream;
}

} // namespace

EncodedStream EncodedStream::video(int frames, int bFrames) {
    return run("videotestsrc num-buffers=" + std::to_string(frames) +
               " ! video/x-raw,format=I420,width=320,height=240,framerate=30/1"
               " ! x264enc key-int-max=15 speed-preset=ultrafast bframes=" +
               std::to_string(bFrames) +
               " ! h264parse ! video/x-h264,stream-format=avc,alignment=au"
               " ! appsink name=sink sync=false");
}

std::vector<float> EncodedStream::pcm(double seconds, const std::string& sourceProperties) {
    const int buffers = int(std::ceil(seconds * 48000 / 1024));
    gst_init(nullptr, nullptr);
    const std::string description =
        "audiotestsrc samplesperbuffer=1024 num-buffers=" + std::to_string(buffers) + " " +
        sourceProperties +
        " ! audio/x-raw,format=F32LE,rate=48000,channels=1 ! appsink name=sink sync=false";
    GError* error = nullptr;
    Element pipeline(gst_parse_launch(description.c_str(), &error));
    if (error) {
        g_error_free(error);
        throw std::runtime_error("cannot build " + description);
    }
    Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::vector<float> out;
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink.get()))) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        const auto* samples = reinterpret_cast<const float*>(map.data);
        out.insert(out.end(), samples, samples + map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return out;
}

EncodedStream EncodedStream::audio(double seconds, const std::string& sourceProperties) {
    const int buffers = int(std::ceil(seconds * 48000 / 1024));
    return run("audiotestsrc samplesperbuffer=1024 num-buffers=" + std::to_string(buffers) + " " +
               sourceProperties +
               " ! audio/x-raw,rate=48000,channels=1 ! avenc_aac ! aacparse"
               " ! audio/mpeg,mpegversion=4,stream-format=raw ! appsink name=sink sync=false");
}
