// The launcher's log lines: layout, local time with a +hhmm offset, levels.
#include "MivoltApp/LaunchLog.h"
#include "MivoltApp/LocalTimestampFlag.h"
#include "StreamCapture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QtGlobal>

#include <ctime>

TEST(LaunchLogTest, TheTimestampIsTheRecordsLocalTimeWithAPlainOffset) {
    const std::pair<const char*, const char*> zones[] = {
        {"CET-1", "2026-12-21T01:17:09+0100"},
        {"UTC0", "2026-12-21T00:17:09+0000"},
        {"NST+3:30", "2026-12-20T20:47:09-0330"},
    };
    std::tm utc{};
    utc.tm_year = 2026 - 1900;
    utc.tm_mon = 11;
    utc.tm_mday = 21;
    utc.tm_min = 17;
    utc.tm_sec = 9;
    const auto time = std::chrono::system_clock::from_time_t(timegm(&utc));
    for (const auto& [zone, expected] : zones) {
        qputenv("TZ", zone);
        tzset();
        const spdlog::details::log_msg message(time, {}, "AppDelegate", spdlog::level::info, "x");
        spdlog::memory_buf_t out;
        MivoltApp::LocalTimestampFlag().format(message, std::tm{}, out);
        EXPECT_EQ(std::string(out.data(), out.size()), expected) << zone;
    }
    qunsetenv("TZ");
    tzset();
}

TEST(LaunchLogTest, LinesGoToStandardErrorInTheLaunchersLayout) {
    StreamCapture err(2);
    const auto logger = MivoltApp::LaunchLog::logger("AppDelegate");
    EXPECT_EQ(logger, MivoltApp::LaunchLog::logger("AppDelegate")) << "one logger per label";
    logger->debug("dropped");
    logger->info("Hello {}", "there");
    MivoltApp::LaunchLog::logger("UpdaterDelegate")->critical("Oh no");
    // Written at once, without anyone flushing.
    const QString text = QString::fromUtf8(err.text());
    static const QRegularExpression layout(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} info AppDelegate : \[MivoltApp\] Hello there\n)"
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} critical UpdaterDelegate : \[MivoltApp\] Oh no\n$)");
    EXPECT_TRUE(layout.match(text).hasMatch()) << text.toStdString();
}
