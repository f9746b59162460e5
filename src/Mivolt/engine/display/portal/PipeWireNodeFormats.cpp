#include "engine/display/portal/PipeWireNodeFormats.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format.h>
#include <spa/pod/iter.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace {

// One reading: PipeWire's thread loop, a core over the remote, the registry and the node's
// proxy. Everything PipeWire calls back happens on the loop's thread, under its lock.
struct Reading {
    std::uint32_t node = 0;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_proxy* nodeProxy = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook nodeListener{};
    int registrySeq = -1;
    int paramsSeq = -1;
    bool finished = false;
    bool found = false;
    bool failed = false;
    PipeWireNodeFormats::Offer offer;

    void finish() {
        finished = true;
        pw_thread_loop_signal(loop, false);
    }

    static void param(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t,
                      const spa_pod* param) {
        auto* self = static_cast<Reading*>(data);
        if (id != SPA_PARAM_EnumFormat || !param || !spa_pod_is_object(param))
            return;
        ++self->offer.formats;
        if (!spa_pod_find_prop(param, nullptr, SPA_FORMAT_VIDEO_modifier))
            ++self->offer.sharedMemory;
    }

    static void global(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                       const spa_dict*) {
        auto* self = static_cast<Reading*>(data);
        if (id != self->node || self->nodeProxy || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
            return;
        self->nodeProxy = static_cast<pw_proxy*>(
            pw_registry_bind(self->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (!self->nodeProxy)
            return;
        self->found = true;
        pw_node_add_listener(reinterpret_cast<pw_node*>(self->nodeProxy), &self->nodeListener,
                             nodeEvents(), self);
        pw_node_enum_params(reinterpret_cast<pw_node*>(self->nodeProxy), 0, SPA_PARAM_EnumFormat, 0,
                            UINT32_MAX, nullptr);
        // Answered after the node's formats.
        self->paramsSeq = pw_core_sync(self->core, PW_ID_CORE, 0);
    }

    static void done(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<Reading*>(data);
        if (id != PW_ID_CORE)
            return;
        if (seq == self->paramsSeq || (seq == self->registrySeq && !self->nodeProxy))
            self->finish();
    }

    static void error(void* data, std::uint32_t id, int, int, const char*) {
        auto* self = static_cast<Reading*>(data);
        if (id == PW_ID_CORE || (self->nodeProxy && id == pw_proxy_get_id(self->nodeProxy))) {
            self->failed = true;
            self->finish();
        }
    }

    static const pw_node_events* nodeEvents() {
        static const pw_node_events events = [] {
            pw_node_events e{};
            e.version = PW_VERSION_NODE_EVENTS;
            e.param = &param;
            return e;
        }();
        return &events;
    }

    static const pw_registry_events* registryEvents() {
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &global;
            return e;
        }();
        return &events;
    }

    static const pw_core_events* coreEvents() {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = &done;
            e.error = &error;
            return e;
        }();
        return &events;
    }

    ~Reading() {
        if (loop)
            pw_thread_loop_stop(loop);
        if (nodeProxy)
            pw_proxy_destroy(nodeProxy);
        if (registry)
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        if (core)
            pw_core_disconnect(core);
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
    }
};

} // namespace

std::optional<PipeWireNodeFormats::Offer>
PipeWireNodeFormats::read(int fd, std::uint32_t node, std::chrono::milliseconds timeout) {
    pw_init(nullptr, nullptr);
    Reading r;
    r.node = node;
    r.loop = pw_thread_loop_new("mivolt-screen-formats", nullptr);
    if (!r.loop)
        return std::nullopt;
    r.context = pw_context_new(pw_thread_loop_get_loop(r.loop), nullptr, 0);
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (!r.context || own < 0)
        return std::nullopt;
    // The core owns `own` from here on, also when it fails.
    r.core = pw_context_connect_fd(r.context, own, nullptr, 0);
    if (!r.core)
        return std::nullopt;
    pw_core_add_listener(r.core, &r.coreListener, Reading::coreEvents(), &r);
    r.registry = pw_core_get_registry(r.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(r.registry, &r.registryListener, Reading::registryEvents(), &r);
    // Answered once every global of the registry has been announced.
    r.registrySeq = pw_core_sync(r.core, PW_ID_CORE, 0);
    if (pw_thread_loop_start(r.loop) < 0)
        return std::nullopt;
    pw_thread_loop_lock(r.loop);
    timespec deadline{};
    pw_thread_loop_get_time(r.loop, &deadline,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
    while (!r.finished)
        if (pw_thread_loop_timed_wait_full(r.loop, &deadline) != 0)
            break; // PipeWire did not answer in time
    const bool answered = r.finished && r.found && !r.failed;
    const Offer offer = r.offer;
    pw_thread_loop_unlock(r.loop);
    if (!answered)
        return std::nullopt;
    return offer;
}
