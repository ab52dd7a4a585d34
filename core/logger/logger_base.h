#pragma once
#include "core/logger/log_level.h"

namespace tarvell::logger {

// The logger interface; any thread may call it.
class CLoggerBase {
public:
    virtual ~CLoggerBase() = default;
    // The current level; 0 once the logger is closed.
    virtual TLogLevel GetLogLevel() = 0;
    // Stamps the line with the local time and the calling thread's id and
    // hands it to every appender. Does not filter by level: records do.
    virtual void Log(const wchar_t* source, TLogLevel level, const wchar_t* message) = 0;
};

} // namespace tarvell::logger
