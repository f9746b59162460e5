#include "Mp4BoxWriter.h"

#include <cassert>
#include <stdexcept>

void Mp4BoxWriter::begin(std::string_view type) {
    open_.push_back(bytes_.size());
    u32(0);
    fourcc(type);
}

void Mp4BoxWriter::beginFull(std::string_view type, uint8_t version, uint32_t flags) {
    begin(type);
    u8(version);
    u24(flags);
}

void Mp4BoxWriter::end() {
    assert(!open_.empty());
    const size_t start = open_.back();
    open_.pop_back();
    const size_t size = bytes_.size() - start;
    if (size > UINT32_MAX)
        throw std::length_error("MP4 box larger than 4 GiB");
    patchU32(start, static_cast<uint32_t>(size));
}

void Mp4BoxWriter::u16(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
}

void Mp4BoxWriter::u24(uint32_t v) {
    u8(static_cast<uint8_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
}

void Mp4BoxWriter::u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
}

void Mp4BoxWriter::u64(uint64_t v) {
    u32(static_cast<uint32_t>(v >> 32));
    u32(static_cast<uint32_t>(v));
}

void Mp4BoxWriter::fourcc(std::string_view type) {
    assert(type.size() == 4);
    bytes_.insert(bytes_.end(), type.begin(), type.end());
}

void Mp4BoxWriter::bytes(std::span<const uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void Mp4BoxWriter::zeros(size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
}

void Mp4BoxWriter::patchU32(size_t at, uint32_t v) {
    bytes_[at] = static_cast<uint8_t>(v >> 24);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 16);
    bytes_[at + 2] = static_cast<uint8_t>(v >> 8);
    bytes_[at + 3] = static_cast<uint8_t>(v);
}
