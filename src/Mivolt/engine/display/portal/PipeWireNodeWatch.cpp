#include "engine/display/portal/PipeWireNodeWatch.h"

#include <pipewire/pipewire.h>

#include <fcntl.h>

#include <cerrno>
#include <stdexcept>

struct PipeWireNodeWatch::Impl {
    std::uint32_t node = 0;
    Ended ended;
    bool told = false; // PipeWire's thread
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};

    void tell(std::string why) {
        if (told)
            return;
        told = true;
        ended(std::move(why));
    }

    static void globalRemoved(void* data, std::uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        if (id == self->node)
            self->tell("the shared screen's PipeWire stream was removed (node " +
                       std::to_string(id) + ")");
    }

    static void coreError(void* data, std::uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Impl*>(data);
        if (id == PW_ID_CORE && res == -EPIPE)
            self->tell(std::string("the connection to PipeWire broke: ") +
                       (message ? message : "disconnected"));
    }

    static const pw_registry_events* registryEvents() {
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global_remove = &globalRemoved;
            return e;
        }();
        return &events;
    }

    static const pw_core_events* coreEvents() {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &coreError;
            return e;
        }();
        return &events;
    }

    void close() {
        if (loop)
            pw_thread_loop_stop(loop);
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

PipeWireNodeWatch::PipeWireNodeWatch(int fd, std::uint32_t node, Ended ended)
    : d_(std::make_unique<Impl>()) {
    d_->node = node;
    d_->ended = std::move(ended);
    pw_init(nullptr, nullptr);
    d_->loop = pw_thread_loop_new("mivolt-screen-watch", nullptr);
    if (!d_->loop)
        throw std::runtime_error("no PipeWire thread loop");
    d_->context = pw_context_new(pw_thread_loop_get_loop(d_->loop), nullptr, 0);
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (!d_->context || own < 0) {
        d_->close();
        throw std::runtime_error("no PipeWire context");
    }
    // The core owns `own` from here on, also when it fails.
    d_->core = pw_context_connect_fd(d_->context, own, nullptr, 0);
    if (!d_->core) {
        d_->close();
        throw std::runtime_error("cannot connect to PipeWire over the portal's remote");
    }
    pw_core_add_listener(d_->core, &d_->coreListener, Impl::coreEvents(), d_.get());
    d_->registry = pw_core_get_registry(d_->core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(d_->registry, &d_->registryListener, Impl::registryEvents(), d_.get());
    if (pw_thread_loop_start(d_->loop) < 0) {
        d_->close();
        throw std::runtime_error("cannot start PipeWire's thread");
    }
}

PipeWireNodeWatch::~PipeWireNodeWatch() {
    d_->close();
}
