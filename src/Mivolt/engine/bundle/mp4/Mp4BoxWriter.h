#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Builds ISO BMFF boxes big-endian into a byte buffer. begin() opens a box whose 32-bit size is
// patched by end(), so nested boxes are written in one pass.
class Mp4BoxWriter {
public:
    void begin(std::string_view type);
    // A full box: version and 24-bit flags follow the header.
    void beginFull(std::string_view type, uint8_t version, uint32_t flags);
    void end();

    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v);
    void u24(uint32_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void fourcc(std::string_view type);
    void bytes(std::span<const uint8_t> data);
    void zeros(size_t count);

    size_t size() const { return bytes_.size(); }
    // Overwrites four bytes already written (a data offset known only later).
    void patchU32(size_t at, uint32_t v);
    std::vector<uint8_t>& buffer() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;
};
