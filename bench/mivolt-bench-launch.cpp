// Runs a pipeline given as gst-launch text, with the SDK's elements registered
// (registerDisplayElements), until it ends or SIGINT/SIGTERM (which ends it with EOS, so files are
// finished). An element named display-encode-queue gets the recorder's key frames by time (every
// 0.5 s at 30 fps) on its output. Prints the counters of the display source and of leaky queues
// when done:
//   display-source copied=N dropped=N skipped=N
//   queue NAME dropped=N
#include "engine/display/DisplayElements.h"
#include "engine/display/x11/XDisplaySource.h"

#include <glib-unix.h>
#include <gst/gst.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct Run {
    GMainLoop* loop;
    GstElement* pipeline;
    int status = 0;
    std::map<std::string, guint64> queueDrops;
};

gboolean onSignal(gpointer data) {
    auto* run = static_cast<Run*>(data);
    gst_element_send_event(run->pipeline, gst_event_new_eos());
    return G_SOURCE_CONTINUE;
}

gboolean onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::fprintf(stderr, "error: %s (%s)\n", error->message, debug ? debug : "");
        g_error_free(error);
        g_free(debug);
        run->status = 1;
        g_main_loop_quit(run->loop);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        g_main_loop_quit(run->loop);
    }
    return TRUE;
}

// A leaky queue drops one buffer each time one arrives while it is full.
void onOverrun(GstElement* queue, gpointer data) {
    auto* run = static_cast<Run*>(data);
    GST_OBJECT_LOCK(queue);
    ++run->queueDrops[GST_OBJECT_NAME(queue)];
    GST_OBJECT_UNLOCK(queue);
}

} // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    registerDisplayElements();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PIPELINE...\n", argv[0]);
        return 2;
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launchv(const_cast<const gchar**>(argv + 1), &error);
    if (!pipeline) {
        std::fprintf(stderr, "cannot build the pipeline: %s\n", error->message);
        g_error_free(error);
        return 2;
    }
    Run run{g_main_loop_new(nullptr, FALSE), pipeline, 0, {}};
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "leaky") &&
            g_signal_lookup("overrun", G_OBJECT_TYPE(element))) {
            int leaky = 0;
            g_object_get(element, "leaky", &leaky, nullptr);
            if (leaky)
                g_signal_connect(element, "overrun", G_CALLBACK(&onOverrun), &run);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);

    if (GstElement* queue = gst_bin_get_by_name(GST_BIN(pipeline), "display-encode-queue")) {
        GstPad* pad = gst_element_get_static_pad(queue, "src");
        forceKeyFramesEvery(pad, GST_SECOND / 2, GST_SECOND / 30);
        gst_object_unref(pad);
        gst_object_unref(queue);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_add_watch(bus, &onMessage, &run);
    g_unix_signal_add(SIGINT, &onSignal, &run);
    g_unix_signal_add(SIGTERM, &onSignal, &run);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        run.status = 1;
    else
        g_main_loop_run(run.loop);
    // The counters live while the display is open (up to READY).
    gst_element_set_state(pipeline, GST_STATE_READY);
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "display-source")) {
        guint64 copied = 0, dropped = 0, skipped = 0;
        g_object_get(source, "copied-frames", &copied, "dropped-frames", &dropped, "skipped-frames",
                     &skipped, nullptr);
        std::printf("display-source copied=%" G_GUINT64_FORMAT " dropped=%" G_GUINT64_FORMAT
                    " skipped=%" G_GUINT64_FORMAT "\n",
                    copied, dropped, skipped);
        gst_object_unref(source);
    }
    for (const auto& [name, drops] : run.queueDrops)
        std::printf("queue %s dropped=%" G_GUINT64_FORMAT "\n", name.c_str(), drops);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bus_remove_watch(bus);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    g_main_loop_unref(run.loop);
    return run.status;
}
