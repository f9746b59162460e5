#pragma once

#include <spdlog/pattern_formatter.h>

namespace MivoltApp {

// The log's timestamp: the record's own time in local time as "%Y-%m-%dT%H:%M:%S%z"
// (2026-12-21T01:17:09+0100; spdlog's %z would write +01:00), or "<unknown>" when the local time
// cannot be computed.
class LocalTimestampFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm& ignored,
                spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override;
};

} // namespace MivoltApp
