#include "MivoltApp/LaunchLog.h"

#include "MivoltApp/LocalTimestampFlag.h"

#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <mutex>

namespace MivoltApp {

namespace {

// One sink for all loggers, so that their lines never interleave.
std::shared_ptr<spdlog::sinks::stderr_sink_mt> standardError() {
    static const auto sink = [] {
        auto s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        auto formatter = std::make_unique<spdlog::pattern_formatter>();
        formatter->add_flag<LocalTimestampFlag>('*');
        formatter->set_pattern("%* %l %n : [MivoltApp] %v");
        s->set_formatter(std::move(formatter));
        return s;
    }();
    return sink;
}

} // namespace

std::shared_ptr<spdlog::logger> LaunchLog::logger(const std::string& label) {
    // Kept apart from spdlog's global registry, which other parts of the process may use.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    const std::lock_guard lock(mutex);
    auto& logger = loggers[label];
    if (!logger) {
        logger = std::make_shared<spdlog::logger>(label, standardError());
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::info);
    }
    return logger;
}

} // namespace MivoltApp
