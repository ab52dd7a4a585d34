#pragma once
// The logger core: level, closed flag and appender list. The application
// owns one for the whole run; any thread may log through it.
//
// Delivery: each appender listed when a line arrives receives that line once,
// on the logging thread, outside every lock of the logger. Every Log call
// works on its own copy of the list, so lines logged at the same moment by
// several threads do not disturb each other.
//
// Removal follows the rule of core/sys/call_registry.h. RemoveAppender
// returns true once no call into that appender runs any more, so the owner
// may destroy it right after; the logger never calls an appender once it is
// removed. It returns false, without waiting, when waiting could never end:
// from inside the appender's own Append, or when a thread inside the
// appender waits to remove an appender that the calling thread is inside.
// The calls in flight then end normally, and the appender must outlive them.
//
// Locks: the level, the closed flag and the list each have their own and
// never nest.
#include <cstdint>

#include "core/logger/logger_appender.h"
#include "core/logger/logger_base.h"
#include "core/settings/settings_provider.h"
#include "core/sys/call_registry.h"
#include "core/sys/locked_value.h"
#include "core/sys/safe_data_holder.h"

namespace tarvell::logger {

class CLogger : public CLoggerBase {
public:
    using TAppenders = tarvell::sys::CCallRegistry<CLoggerAppender>;
    // One listed appender: the appender, its serial, its removed flag and
    // the threads now inside its Append ("busy").
    using _TLoggerAppender = TAppenders::TEntry;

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
    // See the header comment. An appender not listed is ignored (true).
    bool RemoveAppender(CLoggerAppender* appender);
    // Removes every appender that is not being called; true when the list is
    // then empty.
    bool PurgeAppenders();

    // From now on Log does nothing and GetLogLevel returns 0.
    void Close();
    bool IsClosed() const { return m_closed.Get(); }

private:
    tarvell::sys::TLockedValue<bool> m_closed{false};
    tarvell::sys::CSafeDataHolder<TLogLevel> m_level{LogLevelOff};
    TAppenders m_appenders;
};

} // namespace tarvell::logger
