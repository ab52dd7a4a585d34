#pragma once
#include <cstdint>
#include <string>

#include "core/logger/log_level.h"

namespace tarvell::logger {

// A local time stamp, field by field (day of week 0 is Sunday).
struct TSystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// The current local time with milliseconds.
void GetLocalSystemTime(TSystemTime& time);

// One log line as an appender keeps it.
struct TLogLine {
    TSystemTime time;
    std::uint32_t threadId = 0;
    TLogLevel level = LogLevelOff;
    std::wstring source;
    std::wstring message;
};

} // namespace tarvell::logger
