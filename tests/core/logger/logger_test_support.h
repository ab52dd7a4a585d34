/*
 * Test appender that records log calls. Append turns each call's time, thread id, level, source
 * and message into a TLogLine and appends it under the mutex. Lines hands back a copy of every
 * line so far, so a test can read them while other threads still log.
 */
#pragma once
// An appender that keeps every line it receives.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/logger/log_line.h"
#include "core/logger/logger_appender.h"

namespace logger_test {

class CCollectingAppender : public tarvell::logger::CLoggerAppender {
public:
    void Append(const tarvell::logger::TSystemTime* localTime, std::uint32_t threadId,
                tarvell::logger::TLogLevel level, const wchar_t* source, const wchar_t* message) override
    {
        tarvell::logger::TLogLine line;
        line.time = *localTime;
        line.threadId = threadId;
        line.level = level;
        line.source = source;
        line.message = message;
        std::lock_guard<std::mutex> g(m_mutex);
        m_lines.push_back(std::move(line));
    }

    std::vector<tarvell::logger::TLogLine> Lines() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<tarvell::logger::TLogLine> m_lines;
};

} // namespace logger_test
