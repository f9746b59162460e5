#pragma once

#include <gst/gst.h>

#include <utility>

// Owning handle for a GStreamer object reference. Ownership is explicit at every call site:
// `adopt` takes a reference the caller owns (e.g. from gst_element_factory_make after
// gst_object_ref_sink, or gst_bin_get_by_name), `borrow` adds one of its own.
template <typename T> class GstHandle {
public:
    GstHandle() = default;
    static GstHandle adopt(T* p) { return GstHandle(p); }
    static GstHandle borrow(T* p) {
        return GstHandle(p ? static_cast<T*>(gst_object_ref(p)) : nullptr);
    }

    GstHandle(const GstHandle& o)
        : p_(o.p_ ? static_cast<T*>(gst_object_ref(o.p_)) : nullptr) {}
    GstHandle(GstHandle&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)) {}
    GstHandle& operator=(GstHandle o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GstHandle() { reset(); }

    void reset() {
        if (p_)
            gst_object_unref(std::exchange(p_, nullptr));
    }
    T* get() const { return p_; }
    T* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    explicit GstHandle(T* p)
        : p_(p) {}
    T* p_ = nullptr;
};

using ElementHandle = GstHandle<GstElement>;
using BusHandle = GstHandle<GstBus>;
using PadHandle = GstHandle<GstPad>;

// Owning handles for the mini-objects and plain C resources we keep.
struct GstCapsDeleter {
    void operator()(GstCaps* c) const { gst_caps_unref(c); }
};
struct GstSampleDeleter {
    void operator()(GstSample* s) const { gst_sample_unref(s); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
