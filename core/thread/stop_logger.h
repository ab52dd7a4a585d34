#pragma once
// Where a thread that is slow to stop is reported. Stopping joins a worker
// for as long as it takes (a thread is never killed); a join that lasts
// longer than kSlowStopMs logs one WARNING naming the thread, so that a hang
// shows in the log. The application points this at its logger at start-up
// and back at null before the logger goes away.
#include <cstdint>
#include <string>

#include "core/logger/logger_base.h"

namespace tarvell::thread {

inline constexpr std::uint32_t kSlowStopMs = 500;

// Null (the default) reports nowhere. Any thread may call it.
void SetStopLogger(tarvell::logger::CLoggerBase* logger);
tarvell::logger::CLoggerBase* GetStopLogger();

// Logs that the thread `name` (system id `threadId`) has not ended within
// kSlowStopMs and is still being waited for.
void LogSlowStop(const std::wstring& name, std::uint32_t threadId);

} // namespace tarvell::thread
