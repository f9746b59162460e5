#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The finaliser's file reads and writes: whole, past EINTR, a short file an error of its own.
class Mp4FileIo {
public:
    [[noreturn]] static void throwErrno(const char* what);
    // `size` bytes from `offset`; throws when the file is shorter.
    static std::vector<uint8_t> readAt(int fd, uint64_t offset, uint64_t size);
    // All of `bytes` at the current position.
    static void writeAll(int fd, std::span<const uint8_t> bytes);
    // Copies `size` bytes from `offset` of `in` to the current position of `out`, in the kernel
    // where it can.
    static void copyRange(int in, uint64_t offset, uint64_t size, int out);
};
