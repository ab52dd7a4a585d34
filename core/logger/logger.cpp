#include "core/logger/logger.h"

#include <algorithm>
#include <mutex>

#include "core/logger/log_line.h"
#include "platform/sync/thread_id.h"

namespace tarvell::logger {

namespace {

using TList = std::vector<CLogger::_TLoggerAppender>;
using TListLock = std::unique_lock<tarvell::sys::CSafeDataHolder<TList>>;

constexpr const wchar_t* kLogLevelSetting = L"LogLevel";

} // namespace

TLogLevel CLogger::GetLogLevel()
{
    if (m_closed.Get())
        return LogLevelOff;
    return m_level.Get();
}

void CLogger::SetLogLevel(TLogLevel level) { m_level.Set(level); }

void CLogger::ApplySettings(tarvell::settings::CSettingsProvider& provider)
{
    std::uint32_t level = 0;
    if (provider.GetULong(kLogLevelSetting, level) != 0 || level > LogLevelTrace)
        return;
    m_level.Set(static_cast<TLogLevel>(level));
}

void CLogger::Close() { m_closed.Set(true); }

void CLogger::AddAppender(CLoggerAppender* appender)
{
    if (appender == nullptr)
        return;
    TListLock lock(m_appenders);
    TList& list = m_appenders.Value();
    for (const auto& entry : list) {
        if (entry.appender == appender && !entry.removed)
            return;
    }
    _TLoggerAppender entry;
    entry.appender = appender;
    entry.serial = ++m_lastSerial;
    list.push_back(std::move(entry));
}

void CLogger::RemoveAppender(CLoggerAppender* appender)
{
    if (appender == nullptr)
        return;
    const std::thread::id self = std::this_thread::get_id();
    TListLock lock(m_appenders);
    TList& list = m_appenders.Value();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const _TLoggerAppender& e) { return e.appender == appender && !e.removed; });
    if (it == list.end())
        return;
    const std::uint64_t serial = it->serial;
    if (std::find(it->callers.begin(), it->callers.end(), self) != it->callers.end()) {
        // From inside its own Append: the last call to end erases the entry.
        it->removed = true;
        return;
    }
    if (it->callers.empty()) {
        list.erase(it);
        return;
    }
    it->removed = true;
    // EndCall erases the entry when its last call ends.
    m_callEnded.wait(lock, [&] {
        return std::none_of(list.begin(), list.end(), [&](const _TLoggerAppender& e) { return e.serial == serial; });
    });
}

bool CLogger::PurgeAppenders()
{
    TListLock lock(m_appenders);
    TList& list = m_appenders.Value();
    list.erase(std::remove_if(list.begin(), list.end(), [](const _TLoggerAppender& e) { return e.callers.empty(); }),
               list.end());
    return list.empty();
}

void CLogger::Log(const wchar_t* source, TLogLevel level, const wchar_t* message)
{
    if (m_closed.Get())
        return;
    TSystemTime now;
    GetLocalSystemTime(now);
    const std::uint32_t threadId = tarvell::platform::GetCurrentThreadId();
    const std::thread::id self = std::this_thread::get_id();
    if (source == nullptr)
        source = L"";
    if (message == nullptr)
        message = L"";

    // The appenders listed now are the ones due to receive this line.
    std::vector<std::uint64_t> due;
    {
        TListLock lock(m_appenders);
        for (const auto& entry : m_appenders.Value()) {
            if (!entry.removed)
                due.push_back(entry.serial);
        }
    }

    for (const std::uint64_t serial : due) {
        if (m_closed.Get())
            return;
        CLoggerAppender* appender = nullptr;
        {
            TListLock lock(m_appenders);
            for (auto& entry : m_appenders.Value()) {
                if (entry.serial == serial) {
                    if (!entry.removed) {
                        entry.callers.push_back(self);
                        appender = entry.appender;
                    }
                    break;
                }
            }
        }
        if (appender == nullptr)
            continue; // removed meanwhile

        struct TCallEnd {
            CLogger& logger;
            std::uint64_t serial;
            std::thread::id self;
            ~TCallEnd() { logger.EndCall(serial, self); }
        } end{*this, serial, self};
        appender->Append(&now, threadId, level, source, message);
    }
}

void CLogger::EndCall(std::uint64_t serial, std::thread::id self)
{
    {
        TListLock lock(m_appenders);
        TList& list = m_appenders.Value();
        const auto it = std::find_if(list.begin(), list.end(), [&](const _TLoggerAppender& e) { return e.serial == serial; });
        if (it != list.end()) {
            const auto c = std::find(it->callers.begin(), it->callers.end(), self);
            if (c != it->callers.end())
                it->callers.erase(c);
            if (it->removed && it->callers.empty())
                list.erase(it);
        }
    }
    m_callEnded.notify_all();
}

} // namespace tarvell::logger
