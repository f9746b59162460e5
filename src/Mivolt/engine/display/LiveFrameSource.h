#pragma once

#include "engine/timing/FrameClock.h"

#include <gst/base/gstpushsrc.h>

#include <atomic>
#include <new>

// The machinery every live display source of the recorder shares, as a GstPushSrc base class:
// a live source in TIME format whose frames are the pictures at the frame times of its running
// time (one FrameClock; frame rate from the caps, 30/1 unless asked otherwise). The base waits
// for each frame time, stamps each frame with it (time, duration, index), answers the latency
// query (a frame is ready one frame time after its capture began at the latest) and wakes its
// wait on a flush. It also carries the action signal push-frame (the next frame goes out even
// when nothing changed: a recorder that resumes or ends wants the picture of that instant).
//
// A subclass gives only the picture for a frame time (`picture`), and its own start, stop and
// caps; it chains up to the base's start, which starts the frame times anew.
struct LiveFrameSource {
    GstPushSrc parent;
    FrameClock frames;             // built in place with the object
    std::atomic<bool> frameWanted; // push-frame was asked for since the last take
};

struct LiveFrameSourceClass {
    GstPushSrcClass parent_class;
    // On the streaming thread: the picture at `frame` into *out, which the base stamps. GST_FLOW_OK
    // with *out left null sends nothing at this frame time: the base waits for the next one.
    GstFlowReturn (*picture)(LiveFrameSource* source, const FrameClock::Frame& frame,
                             GstBuffer** out);
    // Optional: wake the subclass's own waits on a flush, and let them wait again after it.
    void (*unlock)(LiveFrameSource* source);
    void (*unlockStop)(LiveFrameSource* source);
};

GType liveFrameSourceType();

// Whether push-frame was asked for since the last call (and forgets it).
inline bool liveFrameSourceTakeFrameWanted(LiveFrameSource* source) {
    return source->frameWanted.exchange(false);
}

// A subclass's instance: the base's, then the subclass's own C++ state, built in place with the
// object and destroyed with it.
template <class State> struct LiveFrameSourceWith {
    LiveFrameSource parent;
    State state;

    static LiveFrameSourceWith* of(gpointer instance) {
        return reinterpret_cast<LiveFrameSourceWith*>(instance);
    }

    // Registers the subclass `name` once; `classInit` fills in its class (finalize is taken).
    static GType registerType(const char* name, void (*classInit)(LiveFrameSourceClass*)) {
        static void (*init)(LiveFrameSourceClass*) = classInit;
        static GObjectClass* parentClass = nullptr;
        static const GType type = [name] {
            GTypeInfo info{};
            info.class_size = sizeof(LiveFrameSourceClass);
            info.class_init = [](gpointer klass, gpointer) {
                parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
                G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
                    of(object)->state.~State();
                    parentClass->finalize(object);
                };
                init(static_cast<LiveFrameSourceClass*>(klass));
            };
            info.instance_size = sizeof(LiveFrameSourceWith);
            info.instance_init = [](GTypeInstance* instance, gpointer) {
                new (&of(instance)->state) State();
            };
            return g_type_register_static(liveFrameSourceType(), name, &info, GTypeFlags(0));
        }();
        return type;
    }
};
