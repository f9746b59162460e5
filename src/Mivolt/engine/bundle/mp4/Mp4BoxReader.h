#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// One box found in a byte range or a file. A box whose declared size runs past the end of what is
// there (the tail of a file cut short) is listed as incomplete rather than refused.
struct Mp4Box {
    uint32_t type = 0;
    uint64_t offset = 0; // of the header, from the start of the range or file
    uint64_t headerSize = 0;
    uint64_t size = 0; // the whole box as declared
    bool complete = true;

    bool is(std::string_view fourcc) const;
    uint64_t payloadOffset() const { return offset + headerSize; }
    uint64_t payloadSize() const { return size - headerSize; }
    uint64_t end() const { return offset + size; }
};

// Reads big-endian fields from a byte range, and lists the boxes in a range or a file. Reading past
// the end of the range throws std::runtime_error: a malformed box is refused, never read beyond.
class Mp4BoxReader {
public:
    explicit Mp4BoxReader(std::span<const uint8_t> data)
        : data_(data) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u24();
    uint32_t u32();
    uint64_t u64();
    std::span<const uint8_t> bytes(size_t count);
    void skip(size_t count) { bytes(count); }
    size_t remaining() const { return data_.size() - pos_; }

    // The boxes one after another in `range`; the last may be incomplete.
    static std::vector<Mp4Box> boxes(std::span<const uint8_t> range);
    // The top-level boxes of an open file (read with pread, the file position is left alone).
    static std::vector<Mp4Box> boxesInFile(int fd);
    static std::optional<Mp4Box> find(const std::vector<Mp4Box>& boxes, std::string_view fourcc);
    // The payload of a box listed from `range`; throws std::runtime_error when the box is
    // incomplete or does not lie inside `range`.
    static std::span<const uint8_t> payload(std::span<const uint8_t> range, const Mp4Box& box);

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};
