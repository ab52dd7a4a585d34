#pragma once
#include <cstdint>

#include "core/logger/log_level.h"
#include "core/logger/log_line.h"

namespace tarvell::logger {

// Receives log lines, on the thread that logged. Two threads that log at once
// may call the same appender at the same time, so Append must be thread-safe,
// and it must not wait for a thread that may be removing this appender (the
// removal waits for Append to return): queue the line and return.
class CLoggerAppender {
public:
    virtual ~CLoggerAppender() = default;
    virtual void Append(const TSystemTime* localTime, std::uint32_t threadId, TLogLevel level, const wchar_t* source,
                        const wchar_t* message) = 0;
};

} // namespace tarvell::logger
