#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Tells when a PipeWire node goes away, or PipeWire itself: how the end of a portal's screen
// stream shows (the portal's backend or the compositor went away, the desktop stopped sharing).
// pipewiresrc takes that as a mere pause and waits for pictures that never come.
//
// Connects a PipeWire core of its own over a duplicate of the portal's remote and follows the
// registry on PipeWire's own thread.
class PipeWireNodeWatch {
public:
    using Ended = std::function<void(std::string why)>;

    // `fd` is duplicated. `ended` is called at most once, on PipeWire's thread. Throws
    // std::runtime_error when PipeWire cannot be reached.
    PipeWireNodeWatch(int fd, std::uint32_t node, Ended ended);
    ~PipeWireNodeWatch();
    PipeWireNodeWatch(const PipeWireNodeWatch&) = delete;
    PipeWireNodeWatch& operator=(const PipeWireNodeWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
