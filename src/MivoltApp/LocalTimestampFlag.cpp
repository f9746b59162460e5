#include "MivoltApp/LocalTimestampFlag.h"

#include <chrono>
#include <ctime>
#include <string_view>

namespace MivoltApp {

void LocalTimestampFlag::format(const spdlog::details::log_msg& msg, const std::tm&,
                                spdlog::memory_buf_t& dest) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(msg.time);
    std::tm local{};
    char text[64];
    std::size_t length = 0;
    if (localtime_r(&seconds, &local))
        length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    const std::string_view out = length ? std::string_view(text, length) : "<unknown>";
    dest.append(out.data(), out.data() + out.size());
}

std::unique_ptr<spdlog::custom_flag_formatter> LocalTimestampFlag::clone() const {
    return std::make_unique<LocalTimestampFlag>();
}

} // namespace MivoltApp
