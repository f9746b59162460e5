#pragma once

#include "engine/gst/GstHandle.h"

#include <gst/app/gstappsink.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// The portal source's inner pipeline, `pipewiresrc fd=FD path=NODE ! appsink` on the system
// clock, and what its threads hand over to the source's streaming thread: the newest picture
// (a compositor sends one only when the screen changed), how many came, and the stream's end,
// known on the thread that posts it whatever the main loop does.
class PortalPipeWireStream {
public:
    PortalPipeWireStream() = default;
    ~PortalPipeWireStream();
    PortalPipeWireStream(const PortalPipeWireStream&) = delete;
    PortalPipeWireStream& operator=(const PortalPipeWireStream&) = delete;

    // Builds the inner pipeline for the PipeWire remote `fd` (duplicated; the caller keeps it)
    // and node `path` (none: the remote's default) and takes it to READY, which connects to
    // PipeWire: a remote that is not there fails here, before the recording. On failure the
    // error is posted on `element` (the source) and nothing stays open.
    bool open(GstElement* element, int fd, const std::string& path);
    // Back to NULL and gone, with the newest picture.
    void close();
    // The stream starts, or goes back to READY.
    bool play();
    void stop();

    // What the stream has for the source's streaming thread.
    struct Newest {
        GstSample* picture = nullptr; // a reference of the caller's, when one came
        bool ended = false;           // the stream ended (an error or EOS), with its detail
        std::string endDetail;
        bool flushing = false;
    };
    // The newest picture, or the stream's end.
    Newest newest();
    // Waits up to `timeout` for the first picture, the stream's end or a flush (then nothing
    // else is said); a picture that came before the end is given with it.
    Newest waitForPicture(std::chrono::seconds timeout);
    // Pictures that came from PipeWire since open().
    guint64 received();
    // A flush wakes the wait for the first picture; until it ends, the wait gives up at once.
    void setFlushing(bool flushing);

private:
    static GstFlowReturn newSample(GstAppSink* sink, gpointer stream);
    static GstBusSyncReply innerMessage(GstBus* bus, GstMessage* message, gpointer stream);
    // Null (the element's error posted) when GStreamer's PipeWire plugin is missing.
    ElementHandle makePipeline(GstElement* element, int fd, const std::string& path);
    void ended(std::string detail);

    ElementHandle inner_; // from open() to close()

    // Shared with the inner pipeline's threads.
    std::mutex mutex_; // guards the fields below
    std::condition_variable changed_;
    std::unique_ptr<GstSample, GstSampleDeleter> latest_;
    guint64 received_ = 0;
    bool ended_ = false;
    std::string endDetail_;
    bool flushing_ = false;
};
