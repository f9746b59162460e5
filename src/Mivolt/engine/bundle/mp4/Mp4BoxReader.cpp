#include "Mp4BoxReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

uint32_t fourccValue(std::string_view s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Reads a box header from `header` (as many bytes as are there, up to 16) at `offset` in a range of
// `available` bytes. Nothing when not even the header is complete.
std::optional<Mp4Box> parseHeader(std::span<const uint8_t> header, uint64_t offset,
                                  uint64_t available) {
    if (header.size() < 8)
        return std::nullopt;
    Mp4BoxReader r(header);
    Mp4Box box;
    box.offset = offset;
    box.size = r.u32();
    box.type = r.u32();
    box.headerSize = 8;
    if (box.size == 1) {
        if (header.size() < 16)
            return std::nullopt;
        box.size = r.u64();
        box.headerSize = 16;
    } else if (box.size == 0) {
        box.size = available - offset; // runs to the end
    }
    if (box.size < box.headerSize)
        throw std::runtime_error("malformed MP4 box size");
    box.complete = box.size <= available - offset;
    return box;
}

} // namespace

bool Mp4Box::is(std::string_view fourcc) const {
    return type == fourccValue(fourcc);
}

std::span<const uint8_t> Mp4BoxReader::bytes(size_t count) {
    if (count > remaining())
        throw std::runtime_error("MP4 box shorter than its fields");
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
}

uint8_t Mp4BoxReader::u8() {
    return bytes(1)[0];
}

uint16_t Mp4BoxReader::u16() {
    auto b = bytes(2);
    return uint16_t((b[0] << 8) | b[1]);
}

uint32_t Mp4BoxReader::u24() {
    auto b = bytes(3);
    return (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
}

uint32_t Mp4BoxReader::u32() {
    auto b = bytes(4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

uint64_t Mp4BoxReader::u64() {
    const uint64_t high = u32();
    return (high << 32) | u32();
}

std::vector<Mp4Box> Mp4BoxReader::boxes(std::span<const uint8_t> range) {
    std::vector<Mp4Box> out;
    uint64_t offset = 0;
    while (offset < range.size()) {
        const auto header = range.subspan(offset, std::min<size_t>(16, range.size() - offset));
        auto box = parseHeader(header, offset, range.size());
        if (!box) {
            out.push_back(Mp4Box{0, offset, 0, range.size() - offset, false});
            break;
        }
        out.push_back(*box);
        if (!box->complete)
            break;
        offset = box->end();
    }
    return out;
}

std::vector<Mp4Box> Mp4BoxReader::boxesInFile(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        throw std::system_error(errno, std::generic_category(), "fstat");
    const uint64_t fileSize = uint64_t(st.st_size);
    std::vector<Mp4Box> out;
    uint64_t offset = 0;
    while (offset < fileSize) {
        std::array<uint8_t, 16> header{};
        const size_t want = size_t(std::min<uint64_t>(16, fileSize - offset));
        size_t got = 0;
        while (got < want) {
            const ssize_t n = pread(fd, header.data() + got, want - got, off_t(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "pread");
            if (n == 0)
                break;
            got += size_t(n);
        }
        auto box = parseHeader(std::span(header.data(), got), offset, fileSize);
        if (!box) {
            out.push_back(Mp4Box{0, offset, 0, fileSize - offset, false});
            break;
        }
        out.push_back(*box);
        if (!box->complete)
            break;
        offset = box->end();
    }
    return out;
}

std::optional<Mp4Box> Mp4BoxReader::find(const std::vector<Mp4Box>& boxes,
                                         std::string_view fourcc) {
    for (const Mp4Box& b : boxes)
        if (b.complete && b.is(fourcc))
            return b;
    return std::nullopt;
}

std::span<const uint8_t> Mp4BoxReader::payload(std::span<const uint8_t> range, const Mp4Box& box) {
    // A box cut short, or one that claims more than the range holds, has no payload to read.
    if (!box.complete || box.offset > range.size() || box.size > range.size() - box.offset)
        throw std::runtime_error("MP4 box runs past its parent");
    return range.subspan(box.payloadOffset(), box.payloadSize());
}
