#pragma once
// A log line under construction. Code builds a record at a level, streams
// values into it, and the line goes to the logger when the last handle to it
// is released, only when the logger's level admits the record and something
// was written. A record belongs to the thread that built it; copies of a
// handle share one body, counted atomically.
//
//   LogError(logger) << L"Cannot open " << path << L": " << status;
#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

#include "core/logger/log_level.h"
#include "core/logger/logger_base.h"

namespace tarvell::logger {

// The source name every record of the program carries.
inline constexpr const wchar_t* kLogRecordSource = L"MainDlg";

// The shared body of a record; its destructor delivers the line.
class CLogRecordBase {
public:
    CLogRecordBase(CLoggerBase* logger, TLogLevel level);
    CLogRecordBase(const CLogRecordBase&) = delete;
    CLogRecordBase& operator=(const CLogRecordBase&) = delete;
    virtual ~CLogRecordBase();

    // True when the logger exists and its level admits this record now.
    bool IsAdmitted() const;
    std::wostringstream& Stream() { return m_stream; }

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The count after the release.
    std::int32_t Release() { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::wostringstream m_stream;
    CLoggerBase* m_logger;
    TLogLevel m_level;
    std::wstring m_source;
    std::atomic<std::int32_t> m_refs{1};
};

// The handle that callers hold.
class CLogRecord {
public:
    explicit CLogRecord(CLogRecordBase* body = nullptr) : m_body(body) {}
    CLogRecord(const CLogRecord& other);
    CLogRecord(CLogRecord&& other) noexcept;
    CLogRecord& operator=(const CLogRecord& other);
    CLogRecord& operator=(CLogRecord&& other) noexcept;
    virtual ~CLogRecord();

    // Each writes the value only when the record has a logger whose level
    // admits it now; numbers in decimal, a null text writes nothing.
    CLogRecord& operator<<(std::int32_t value);
    CLogRecord& operator<<(std::uint32_t value);
    CLogRecord& operator<<(std::int64_t value);
    CLogRecord& operator<<(std::uint64_t value);
    // long long where it is not the 64-bit type itself (5LL on Linux).
    template <typename I>
        requires(std::is_same_v<I, long long> || std::is_same_v<I, unsigned long long>) &&
                (!std::is_same_v<I, std::int64_t> && !std::is_same_v<I, std::uint64_t>)
    CLogRecord& operator<<(I value)
    {
        if constexpr (std::is_signed_v<I>)
            return *this << static_cast<std::int64_t>(value);
        else
            return *this << static_cast<std::uint64_t>(value);
    }
    CLogRecord& operator<<(double value);
    CLogRecord& operator<<(const wchar_t* text);
    CLogRecord& operator<<(const std::wstring& text);

private:
    void Release();
    template <typename T>
    CLogRecord& Write(const T& value);

    CLogRecordBase* m_body;
};

// New records at their levels (there is none for FATAL).
CLogRecord LogError(CLoggerBase* logger);
CLogRecord LogWarning(CLoggerBase* logger);
CLogRecord LogInformation(CLoggerBase* logger);
CLogRecord LogDebug(CLoggerBase* logger);
CLogRecord LogTrace(CLoggerBase* logger);

} // namespace tarvell::logger
