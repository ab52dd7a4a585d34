#pragma once
// The logger core: level, closed flag and appender list. The application
// owns one for the whole run; any thread may log through it.
//
// Delivery: each appender listed when a line arrives receives that line once,
// on the logging thread, outside every lock of the logger. Every Log call
// works on its own copy of the list, so lines logged at the same moment by
// several threads do not disturb each other.
//
// Removal: RemoveAppender returns only when no other thread is inside a call
// to that appender, so the owner may destroy it right after; the logger never
// calls an appender once it is removed. From inside the appender's own Append
// RemoveAppender returns at once (waiting there could deadlock two threads
// that both remove it); that call, and calls running on other threads, then
// end normally, so do not destroy the appender from inside Append.
//
// Locks: the level, the closed flag and the list each have their own and
// never nest.
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/logger/logger_appender.h"
#include "core/logger/logger_base.h"
#include "core/settings/settings_provider.h"
#include "core/sys/locked_value.h"
#include "core/sys/safe_data_holder.h"

namespace tarvell::logger {

class CLogger : public CLoggerBase {
public:
    // One listed appender.
    struct _TLoggerAppender {
        CLoggerAppender* appender = nullptr; // not owned
        std::uint64_t serial = 0;            // tells a re-added appender from its removed entry
        bool removed = false;                // removed while a call into it still runs
        std::vector<std::thread::id> callers; // threads now inside its Append ("busy")
    };

    CLogger() = default;
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;
    ~CLogger() override = default;

    TLogLevel GetLogLevel() override;
    void Log(const wchar_t* source, TLogLevel level, const wchar_t* message) override;

    void SetLogLevel(TLogLevel level);
    // Reads "LogLevel" as an unsigned 32-bit value; a failed read or a value
    // outside 0..6 leaves the level as it is.
    void ApplySettings(tarvell::settings::CSettingsProvider& provider);

    // Null is ignored; an appender already listed stays as it is.
    void AddAppender(CLoggerAppender* appender);
    // See the header comment. An appender not listed is ignored.
    void RemoveAppender(CLoggerAppender* appender);
    // Removes every appender that is not being called; true when the list is
    // then empty.
    bool PurgeAppenders();

    // From now on Log does nothing and GetLogLevel returns 0.
    void Close();
    bool IsClosed() const { return m_closed.Get(); }

private:
    void EndCall(std::uint64_t serial, std::thread::id self);

    tarvell::sys::TLockedValue<bool> m_closed{false};
    tarvell::sys::CSafeDataHolder<TLogLevel> m_level{LogLevelOff};
    tarvell::sys::CSafeDataHolder<std::vector<_TLoggerAppender>> m_appenders;
    std::condition_variable_any m_callEnded;
    std::uint64_t m_lastSerial = 0; // under the list lock
};

} // namespace tarvell::logger
