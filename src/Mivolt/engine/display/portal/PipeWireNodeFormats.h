#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// The picture formats a PipeWire node offers, read once over a duplicate of the portal's
// remote: whether any can come in shared memory. A format that carries a DRM modifier comes
// only as DMA-BUF (GPU memory); a node that offers shared memory too offers formats without
// one. pipewiresrc asked for plain memory finds no common format with a node that offers only
// DMA-BUF, and waits in its stream's pause for 30 s at each state change before it gives up.
class PipeWireNodeFormats {
public:
    struct Offer {
        int formats = 0;      // EnumFormat entries of the node
        int sharedMemory = 0; // of them, those without a DRM modifier
        bool onlyDmaBuf() const { return formats > 0 && sharedMemory == 0; }
    };

    // Blocks the calling thread (never the GUI thread) until PipeWire has answered, at most
    // `timeout`. None when the node cannot be read: it is not there (yet), PipeWire cannot be
    // reached or does not answer in time.
    static std::optional<Offer> read(int fd, std::uint32_t node, std::chrono::milliseconds timeout);
};
