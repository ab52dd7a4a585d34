/*
 * Collects log lines in memory. The capture owns a logger set to TRACE, adds itself as that
 * logger's appender on construction and removes itself on destruction. Append stores each line's
 * level and message under a mutex. Logger() hands out the owned logger, and Lines, Count and
 * Contains all work on a copy taken under the same lock, so appends from other threads may go on
 * while a test reads.
 */
#pragma once
// A logger at TRACE level that keeps every line it is given, for tests that
// check what was (or was not) logged.
#include <mutex>
#include <string>
#include <vector>

#include "core/logger/logger.h"
#include "core/logger/logger_appender.h"

namespace clipvane::qttest {

class CLogCapture : public tarvell::logger::CLoggerAppender {
public:
    struct TLine {
        tarvell::logger::TLogLevel level;
        std::wstring message;
    };

    CLogCapture()
    {
        m_logger.SetLogLevel(tarvell::logger::LogLevelTrace);
        m_logger.AddAppender(this);
    }
    ~CLogCapture() override { m_logger.RemoveAppender(this); }

    tarvell::logger::CLoggerBase* Logger() { return &m_logger; }

    // Only the level and the message are kept; the time, the number and the other string are
    // ignored. A null message is stored as an empty string.
    void Append(const tarvell::logger::TSystemTime*, std::uint32_t, tarvell::logger::TLogLevel level, const wchar_t*,
                const wchar_t* message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, message ? message : L""});
    }

    // Returns a copy, so callers never iterate the stored vector while another thread appends to
    // it.
    std::vector<TLine> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    int Count(tarvell::logger::TLogLevel level)
    {
        int count = 0;
        for (const TLine& line : Lines())
            count += line.level == level ? 1 : 0;
        return count;
    }

    // Matches any substring of a message, not whole lines.
    bool Contains(const std::wstring& text)
    {
        for (const TLine& line : Lines()) {
            if (line.message.find(text) != std::wstring::npos)
                return true;
        }
        return false;
    }

private:
    tarvell::logger::CLogger m_logger;
    std::mutex m_mutex;
    std::vector<TLine> m_lines;
};

} // namespace clipvane::qttest
