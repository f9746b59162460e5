#include "engine/recorder/RecordingBranches.h"

#include "Platform/Translator.h"
#include "engine/bundle/MediaFile.h"
#include "engine/devices/CameraFeed.h"
#include "engine/display/DisplayCapture.h"
#include "engine/display/DisplayElements.h"
#include "engine/display/x11/XDisplaySource.h" // forceKeyFramesEvery
#include "engine/gst/GstSupport.h"
#include "engine/recorder/EncoderProfile.h"
#include "engine/timing/AudioCaptureTimes.h"
#include "engine/timing/RecordingTimeline.h"

#include <QRect>

namespace {

constexpr int frameRate = 30;
// The AAC encoder's delay, in samples, that every AAC-LC encoder puts before the first input
// sample; the file's edit list cuts it.
constexpr unsigned aacPriming = 1024;

constexpr Translator tr("MVRecorder");

void configureQueue(GstElement* queue) {
    // Whole frames are large: bound the queue by time only.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 guint64(GST_SECOND), nullptr);
}

// MP4 wants H.264 as length-prefixed access units with the parameter sets in the caps.
void configureParser(GstElement* capsAfterParse) {
    GstSupport::setCaps(capsAfterParse, "video/x-h264,stream-format=avc,alignment=au");
}

const char* aacEncoderFactory() {
    for (const char* name : {"avenc_aac", "voaacenc", "fdkaacenc"})
        if (GstElementFactory* f = gst_element_factory_find(name)) {
            gst_object_unref(f);
            return name;
        }
    return "avenc_aac";
}

} // namespace

RecordingBranches::RecordingBranches(RecordingTimeline& timeline, bool allowFrameReordering)
    : timeline_(timeline)
    , allowFrameReordering_(allowFrameReordering) {}

RecordingBranches::~RecordingBranches() = default;

MVError RecordingBranches::setupError(QString detail) {
    return MVError(MVError::Code::pipelineFailed, tr("The recording could not be set up."),
                   std::move(detail));
}

// A new element in `bin` (a branch's).
ElementHandle RecordingBranches::add(GstElement* bin, const char* factory, const char* name) {
    ElementHandle handle =
        GstSupport::make(factory, name, tr("The recording could not be set up."));
    gst_bin_add(GST_BIN(bin), handle.get());
    return handle;
}

// A branch's bin, named after the stream; each branch ends in its own appsink, so no pad leaves
// a bin.
ElementHandle RecordingBranches::newBranch(const char* name) {
    return ElementHandle::adopt(GST_ELEMENT(gst_object_ref_sink(gst_bin_new(name))));
}

void RecordingBranches::link(std::initializer_list<GstElement*> chain) {
    for (auto a = chain.begin(), b = a + 1; b != chain.end(); ++a, ++b)
        if (!gst_element_link(*a, *b))
            throw setupError(QStringLiteral("cannot link %1 to %2")
                                 .arg(QString::fromUtf8(GST_OBJECT_NAME(*a)),
                                      QString::fromUtf8(GST_OBJECT_NAME(*b))));
}

// Puts the next stream's timing probe on the source pad of `element`.
void RecordingBranches::time(GstElement* element, StreamTiming::Kind kind) {
    timings_.push_back(std::make_unique<StreamTiming>(timeline_, timings_.size(), kind));
    PadHandle pad = PadHandle::adopt(gst_element_get_static_pad(element, "src"));
    timings_.back()->attach(pad.get());
}

//   <display source> display-source ! capsfilter display-rate (30 fps) [timing]
//     ! queue display-queue (two frames, leaky) ! videoconvert display-rgb (BGRx)
//     ! mivoltrgbtonv12 display-convert ! capsfilter display-format (NV12, BT.709)
//     ! queue display-encode-queue (six frames) ! x264enc display-encoder
//     ! h264parse display-parse ! capsfilter display-parsed ! appsink display-out
//                                                                      -> display.mp4
// Each element is set up where it is made, with the reason for its settings: longer than a
// screen, but one chain read from top to bottom.
ElementHandle RecordingBranches::display(const DisplayCapture& capture, bool excludesCurrentProcess,
                                         MediaFile& file) {
    // 4:2:0 needs even sizes.
    const int width = capture.region().width() & ~1;
    const int height = capture.region().height() & ~1;
    if (width <= 0 || height <= 0)
        throw setupError(QStringLiteral("empty display region"));

    registerDisplayElements();
    ElementHandle bin = newBranch("display");
    displaySource_ = capture.makeSource(excludesCurrentProcess);
    gst_bin_add(GST_BIN(bin.get()), displaySource_.get());
    // Until the recording's start is settled (the latest of the streams' first captures), every
    // frame goes out: the frames before it are cut, and with unchanged frames skipped the next
    // one could come half a second after the start, leaving the file's first picture late.
    gst_pad_add_probe(
        PadHandle::adopt(gst_element_get_static_pad(displaySource_.get(), "src")).get(),
        GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo*, gpointer timeline) {
            if (static_cast<RecordingTimeline*>(timeline)->start())
                return GST_PAD_PROBE_REMOVE;
            g_signal_emit_by_name(GST_PAD_PARENT(pad), "push-frame");
            return GST_PAD_PROBE_OK;
        },
        &timeline_, nullptr);
    ElementHandle rate = add(bin.get(), "capsfilter", "display-rate");
    GstSupport::setCaps(rate.get(), "video/x-raw,framerate=30/1");
    // Raw frames are large (33 MB at 4K): two of them wait at most, and a frame the conversion
    // cannot take in time is dropped and counted, never queued up.
    ElementHandle queue = add(bin.get(), "queue", "display-queue");
    g_object_set(queue.get(), "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time",
                 guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(queue.get()), "leaky", "downstream");
    g_signal_connect(queue.get(), "overrun", G_CALLBACK(+[](GstElement*, gpointer drops) {
                         ++*static_cast<std::atomic<quint64>*>(drops);
                     }),
                     &queueDrops_);
    // Only a display of another pixel layout than BGRx needs videoconvert; for the usual one it
    // passes frames through untouched.
    ElementHandle rgb = add(bin.get(), "videoconvert", "display-rgb");
    // RGB to YUV in one vectorised pass: a third of videoconvert's cost for the same picture.
    ElementHandle convert = add(bin.get(), "mivoltrgbtonv12", "display-convert");
    ElementHandle format = add(bin.get(), "capsfilter", "display-format");
    // Tagged as BT.709, the primaries and transfer of sRGB. NV12 is x264's own layout, so the
    // encoder takes the frames without another conversion.
    GstSupport::setCaps(format.get(), "video/x-raw,format=NV12,colorimetry=bt709");
    // Converted frames wait for the encoder, so conversion and encoding run side by side. The
    // encoder's first 4K frame takes four frame times (measured: 124 ms), more on a busy
    // machine: with one place here a frame was lost at the start of every 4K recording, with
    // three now and then four. Six take that in (12 MB each at 4K, filled only while the
    // encoder is behind).
    ElementHandle encodeQueue = add(bin.get(), "queue", "display-encode-queue");
    g_object_set(encodeQueue.get(), "max-size-buffers", 6u, "max-size-bytes", 0u, "max-size-time",
                 guint64(0), nullptr);
    ElementHandle encoder = add(bin.get(), "x264enc", "display-encoder");
    const EncoderProfile& profile = EncoderProfile::forDisplay(width, height);
    profile.apply(encoder.get(), allowFrameReordering_);
    encoders_.insert(file.name(), profile.toJson());
    // Fragments start at key frames: by time, so that a static screen keeps their cadence.
    forceKeyFramesEvery(
        PadHandle::adopt(gst_element_get_static_pad(encodeQueue.get(), "src")).get(),
        GST_SECOND * profile.keyFrameFrames / frameRate, GST_SECOND / frameRate);
    ElementHandle parse = add(bin.get(), "h264parse", "display-parse");
    ElementHandle parsed = add(bin.get(), "capsfilter", "display-parsed");
    configureParser(parsed.get());
    ElementHandle out = add(bin.get(), "appsink", "display-out");
    file.addTrack(out.get(), MediaFile::Codec::h264, 0, true);

    link({displaySource_.get(), rate.get(), queue.get(), rgb.get(), convert.get(), format.get(),
          encodeQueue.get(), encoder.get(), parse.get(), parsed.get(), out.get()});
    time(rate.get(), StreamTiming::Kind::video);
    return bin;
}

//   appsrc camera-source (frames of the shared CameraCapture) [timing] ! queue camera-queue
//     ! videoconvert camera-convert ! capsfilter camera-format (I420) ! x264enc camera-encoder
//     ! h264parse camera-parse ! capsfilter camera-parsed ! appsink camera-out
//                                                                      -> webcam.mp4, track 1
ElementHandle RecordingBranches::camera(MediaFile& file) {
    ElementHandle bin = newBranch("camera");
    cameraSource_ = add(bin.get(), "appsrc", "camera-source");
    g_object_set(cameraSource_.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "block", FALSE,
                 "max-buffers", guint64(8), nullptr);
    gst_util_set_object_arg(G_OBJECT(cameraSource_.get()), "leaky-type", "downstream");
    ElementHandle queue = add(bin.get(), "queue", "camera-queue");
    configureQueue(queue.get());
    ElementHandle convert = add(bin.get(), "videoconvert", "camera-convert");
    ElementHandle format = add(bin.get(), "capsfilter", "camera-format");
    GstSupport::setCaps(format.get(), "video/x-raw,format=I420");
    ElementHandle encoder = add(bin.get(), "x264enc", "camera-encoder");
    // The test camera and the usual webcams deliver 1280x720.
    const EncoderProfile& profile = EncoderProfile::forCamera(1280, 720);
    profile.apply(encoder.get(), allowFrameReordering_);
    encoders_.insert(file.name(), profile.toJson());
    ElementHandle parse = add(bin.get(), "h264parse", "camera-parse");
    ElementHandle parsed = add(bin.get(), "capsfilter", "camera-parsed");
    configureParser(parsed.get());
    ElementHandle out = add(bin.get(), "appsink", "camera-out");
    file.addTrack(out.get(), MediaFile::Codec::h264);
    link({cameraSource_.get(), queue.get(), convert.get(), format.get(), encoder.get(), parse.get(),
          parsed.get(), out.get()});
    time(cameraSource_.get(), StreamTiming::Kind::video);
    cameraFeed_ = std::make_shared<CameraFeed>(cameraSource_);
    return bin;
}

//   <microphone> microphone-source ! audioconvert microphone-convert
//     ! audioresample microphone-resample ! capsfilter microphone-format (F32, 48 kHz stereo)
//     [timing] ! queue microphone-queue ! audioconvert microphone-encode-convert
//     ! <AAC encoder> microphone-encoder ! aacparse microphone-parse ! appsink microphone-out
//                                                                      -> webcam.mp4, track 2
ElementHandle RecordingBranches::microphone(GstElement* source, MediaFile& file) {
    ElementHandle bin = newBranch("microphone");
    gst_object_set_name(GST_OBJECT(source), "microphone-source");
    // An audio server's source counts samples from its first read and resyncs with the clock
    // only in steps of tens of milliseconds; stamped with their capture times, its buffers say
    // where they belong, and the stream's timing keeps the samples in step.
    stampAudioCaptureTimes(source);
    gst_bin_add(GST_BIN(bin.get()), source);
    ElementHandle convert = add(bin.get(), "audioconvert", "microphone-convert");
    ElementHandle resample = add(bin.get(), "audioresample", "microphone-resample");
    ElementHandle format = add(bin.get(), "capsfilter", "microphone-format");
    GstSupport::setCaps(format.get(),
                        "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2");
    ElementHandle queue = add(bin.get(), "queue", "microphone-queue");
    ElementHandle encodeConvert = add(bin.get(), "audioconvert", "microphone-encode-convert");
    ElementHandle encoder = add(bin.get(), aacEncoderFactory(), "microphone-encoder");
    ElementHandle parse = add(bin.get(), "aacparse", "microphone-parse");
    ElementHandle out = add(bin.get(), "appsink", "microphone-out");
    file.addTrack(out.get(), MediaFile::Codec::aac, aacPriming);
    link({source, convert.get(), resample.get(), format.get(), queue.get(), encodeConvert.get(),
          encoder.get(), parse.get(), out.get()});
    time(format.get(), StreamTiming::Kind::audio);
    return bin;
}
