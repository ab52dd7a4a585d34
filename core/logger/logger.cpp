/*
 * Implements the logger. The level and the closed flag are locked values. Log stamps each line
 * once with the local time and the thread id, then takes the appender serials listed at that
 * moment. It enters each appender through the call registry, so a concurrent removal waits for the
 * call to finish.
 */
#include "core/logger/logger.h"

#include "core/logger/log_line.h"
#include "platform/sync/thread_id.h"

namespace tarvell::logger {

namespace {

constexpr const wchar_t* kLogLevelSetting = L"LogLevel";

} // namespace

TLogLevel CLogger::GetLogLevel()
{
    // Once closed, the logger reports Off, so records stop admitting and formatting lines.
    if (m_closed.Get())
        return LogLevelOff;
    return m_level.Get();
}

void CLogger::SetLogLevel(TLogLevel level) { m_level.Set(level); }

void CLogger::ApplySettings(tarvell::settings::CSettingsProvider& provider)
{
    std::uint32_t level = 0;
    // A non-zero status is a failed read; the upper bound keeps the cast inside the enum's values.
    if (provider.GetULong(kLogLevelSetting, level) != 0 || level > LogLevelTrace)
        return;
    m_level.Set(static_cast<TLogLevel>(level));
}

void CLogger::Close() { m_closed.Set(true); }

void CLogger::AddAppender(CLoggerAppender* appender) { m_appenders.Add(appender); }

bool CLogger::RemoveAppender(CLoggerAppender* appender)
{
    const auto result = m_appenders.Remove(appender);
    return result == TAppenders::TRemoveResult::kRemoved || result == TAppenders::TRemoveResult::kNotListed;
}

bool CLogger::PurgeAppenders() { return m_appenders.Purge(); }

void CLogger::Log(const wchar_t* source, TLogLevel level, const wchar_t* message)
{
    if (m_closed.Get())
        return;
    TSystemTime now;
    GetLocalSystemTime(now);
    const std::uint32_t threadId = tarvell::platform::GetCurrentThreadId();
    if (source == nullptr)
        source = L"";
    if (message == nullptr)
        message = L"";

    // The appenders listed now are the ones due to receive this line.
    for (const std::uint64_t serial : m_appenders.GetSerials()) {
        // Checked before each appender, so Close stops delivery between two appenders and not only
        // before the first.
        if (m_closed.Get())
            return;
        const auto call = m_appenders.Enter(serial);
        if (call) // else removed meanwhile
            call->Append(&now, threadId, level, source, message);
    }
}

} // namespace tarvell::logger
