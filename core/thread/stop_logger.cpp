/*
 * Keeps the process-wide slow-stop logger in an atomic pointer, so any thread may set or read it
 * without a lock, and writes the one warning naming a thread still being waited for.
 */
#include "core/thread/stop_logger.h"

#include <atomic>

#include "core/logger/log_record.h"

namespace tarvell::thread {

namespace {
std::atomic<tarvell::logger::CLoggerBase*> g_stopLogger{nullptr};
} // namespace

void SetStopLogger(tarvell::logger::CLoggerBase* logger) { g_stopLogger.store(logger); }

tarvell::logger::CLoggerBase* GetStopLogger() { return g_stopLogger.load(); }

void LogSlowStop(const std::wstring& name, std::uint32_t threadId)
{
    tarvell::logger::LogWarning(GetStopLogger())
        << L"Thread \"" << name << L"\" (id " << threadId << L") has not ended " << kSlowStopMs
        << L" ms after it was asked to stop; still waiting for it";
}

} // namespace tarvell::thread
