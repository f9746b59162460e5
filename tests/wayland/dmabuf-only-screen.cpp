// A PipeWire video source that offers its pictures only as DMA-BUF, as a desktop whose
// compositor shares the screen in GPU memory alone: one BGRx 320x240 format that carries a DRM
// modifier (linear), no format without one, and buffers of the DmaBuf type only. It never sends a
// picture: no consumer that asks for shared memory gets as far as a format. It runs as the node
// "mivolt-dmabuf-screen" until it is stopped.
#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr std::uint32_t width = 320;
constexpr std::uint32_t height = 240;
constexpr std::uint64_t linearModifier = 0; // DRM_FORMAT_MOD_LINEAR

struct Source {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
};

void stateChanged(void*, pw_stream_state, pw_stream_state state, const char* error) {
    std::fprintf(stderr, "stream %s%s%s\n", pw_stream_state_as_string(state), error ? ": " : "",
                 error ? error : "");
}

// A consumer that took the format: buffers in DMA-BUF only.
void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* source = static_cast<Source*>(data);
    if (id != SPA_PARAM_Format || !param)
        return;
    std::fprintf(stderr, "format taken\n");
    std::uint8_t storage[512];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage, sizeof(storage));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_DmaBuf)));
    pw_stream_update_params(source->stream, params, 1);
}

} // namespace

int main(int argc, char** argv) {
    pw_init(&argc, &argv);
    Source source;
    source.loop = pw_main_loop_new(nullptr);
    if (!source.loop) {
        std::fprintf(stderr, "no PipeWire loop\n");
        return 1;
    }
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &stateChanged;
    events.param_changed = &paramChanged;
    source.stream =
        pw_stream_new_simple(pw_main_loop_get_loop(source.loop), "mivolt-dmabuf-screen",
                             pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME,
                                               "mivolt-dmabuf-screen", nullptr),
                             &events, &source);
    if (!source.stream) {
        std::fprintf(stderr, "no PipeWire stream\n");
        return 1;
    }
    std::uint8_t storage[512];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage, sizeof(storage));
    spa_pod_frame frame{};
    const spa_rectangle size{width, height};
    const spa_fraction rate{30, 1};
    spa_pod_builder_push_object(&b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                        SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
                        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&rate), 0);
    // The modifier makes the format a DMA-BUF one.
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_modifier,
                         SPA_POD_PROP_FLAG_MANDATORY | SPA_POD_PROP_FLAG_DONT_FIXATE);
    spa_pod_builder_long(&b, static_cast<std::int64_t>(linearModifier));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &frame));
    const int connected = pw_stream_connect(
        source.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS), params,
        1);
    if (connected < 0) {
        std::fprintf(stderr, "cannot connect the stream\n");
        return 1;
    }
    pw_main_loop_run(source.loop);
    pw_stream_destroy(source.stream);
    pw_main_loop_destroy(source.loop);
    pw_deinit();
    return 0;
}
