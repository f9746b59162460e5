#include "PulseStream.h"

#include <pulse/error.h>

#include <stdexcept>

namespace {

[[noreturn]] void fail(const char* what, int error) {
    throw std::runtime_error(std::string(what) + ": " + pa_strerror(error));
}

uint32_t bytes(double seconds) {
    return uint32_t(seconds * PulseStream::rate) * sizeof(float);
}

} // namespace

PulseStream::PulseStream(pa_stream_direction_t direction, const std::string& device,
                         double bufferSeconds)
    : stream_(nullptr, &pa_simple_free) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rate, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.tlength = bytes(bufferSeconds);
    attributes.minreq = bytes(0.001);
    attributes.fragsize = bytes(bufferSeconds);
    int error = 0;
    stream_.reset(pa_simple_new(nullptr, "mivolt-sync-rig", direction, device.c_str(),
                                direction == PA_STREAM_PLAYBACK ? "beeps" : "sensor", &format,
                                nullptr, &attributes, &error));
    if (!stream_)
        fail(("cannot open " + device).c_str(), error);
}

void PulseStream::write(const float* samples, size_t count) {
    int error = 0;
    if (pa_simple_write(stream_.get(), samples, count * sizeof(float), &error) < 0)
        fail("cannot play", error);
}

void PulseStream::read(float* samples, size_t count) {
    int error = 0;
    if (pa_simple_read(stream_.get(), samples, count * sizeof(float), &error) < 0)
        fail("cannot record", error);
}

double PulseStream::latency() {
    int error = 0;
    const pa_usec_t usec = pa_simple_get_latency(stream_.get(), &error);
    if (usec == pa_usec_t(-1))
        fail("cannot read the latency", error);
    return double(usec) * 1e-6;
}
