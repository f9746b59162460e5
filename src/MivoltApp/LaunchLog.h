#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace MivoltApp {

// The launcher's loggers. Every line goes to standard error, flushed at once, info and above:
//   2026-12-21T01:17:09+0100 info AppDelegate : [MivoltApp] message
class LaunchLog {
public:
    // The logger with this label, created on first use.
    static std::shared_ptr<spdlog::logger> logger(const std::string& label);
};

} // namespace MivoltApp
