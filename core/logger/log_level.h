#pragma once
#include <cstdint>

namespace tarvell::logger {

// A line of level L is delivered when the logger's level is at least L:
// OFF delivers nothing, TRACE everything.
enum TLogLevel : std::int32_t {
    LogLevelOff = 0,
    LogLevelFatal = 1,
    LogLevelError = 2,
    LogLevelWarning = 3,
    LogLevelInformation = 4,
    LogLevelDebug = 5,
    LogLevelTrace = 6,
};

// "OFF" ... "TRACE"; an empty text for any other value.
const wchar_t* GetLogLevelName(std::int32_t level);

} // namespace tarvell::logger
