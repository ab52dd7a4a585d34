/*
 * Implements log records as a counted body and the handles that share it. A factory allocates a
 * body at one level, starting with one reference. Each copy of a handle adds a reference, and each
 * handle destroyed or reassigned drops one. The handle that drops the count to zero deletes the
 * body, and the body's destructor sends the collected text to the logger. Values are streamed into
 * the body only while the logger admits the level, so lines at inactive levels are never
 * formatted.
 */
#include "core/logger/log_record.h"

#include <ios>
#include <utility>

namespace tarvell::logger {

CLogRecordBase::CLogRecordBase(CLoggerBase* logger, TLogLevel level)
    : m_logger(logger), m_level(level), m_source(kLogRecordSource)
{
    // boolalpha prints bools as true or false, and showpoint makes a double such as 2 print with
    // its decimal point.
    m_stream.setf(std::ios_base::showbase | std::ios_base::showpoint | std::ios_base::boolalpha | std::ios_base::dec);
}

CLogRecordBase::~CLogRecordBase()
{
    // Delivery must not throw out of a destructor; a line lost for want of
    // memory is no reason to end the program.
    try {
        if (!IsAdmitted())
            return;
        const std::wstring text = m_stream.str();
        if (text.empty())
            return;
        // Checked again after the text is built: the level may have been lowered, or the logger
        // closed, in the meantime, and a closed logger reports Off.
        if (IsAdmitted())
            m_logger->Log(m_source.c_str(), m_level, text.c_str());
    } catch (...) {
    }
}

bool CLogRecordBase::IsAdmitted() const { return m_logger != nullptr && m_logger->GetLogLevel() >= m_level; }

CLogRecord::CLogRecord(const CLogRecord& other) : m_body(other.m_body)
{
    if (m_body != nullptr)
        m_body->AddRef();
}

CLogRecord::CLogRecord(CLogRecord&& other) noexcept : m_body(std::exchange(other.m_body, nullptr)) {}

CLogRecord& CLogRecord::operator=(const CLogRecord& other)
{
    if (this != &other) {
        // The new body is referenced before the old one is released, so assigning from a handle
        // that shares the same body never deletes it.
        if (other.m_body != nullptr)
            other.m_body->AddRef();
        Release();
        m_body = other.m_body;
    }
    return *this;
}

CLogRecord& CLogRecord::operator=(CLogRecord&& other) noexcept
{
    if (this != &other) {
        Release();
        m_body = std::exchange(other.m_body, nullptr);
    }
    return *this;
}

CLogRecord::~CLogRecord() { Release(); }

void CLogRecord::Release()
{
    CLogRecordBase* body = std::exchange(m_body, nullptr);
    // Release returns the count after the decrement, so 0 means this was the last handle.
    if (body != nullptr && body->Release() < 1)
        delete body;
}

template <typename T>
CLogRecord& CLogRecord::Write(const T& value)
{
    if (m_body != nullptr && m_body->IsAdmitted())
        m_body->Stream() << value;
    return *this;
}

CLogRecord& CLogRecord::operator<<(std::int32_t value) { return Write(value); }
CLogRecord& CLogRecord::operator<<(std::uint32_t value) { return Write(value); }
CLogRecord& CLogRecord::operator<<(std::int64_t value) { return Write(value); }
CLogRecord& CLogRecord::operator<<(std::uint64_t value) { return Write(value); }
CLogRecord& CLogRecord::operator<<(double value) { return Write(value); }
CLogRecord& CLogRecord::operator<<(const std::wstring& text) { return Write(text); }

CLogRecord& CLogRecord::operator<<(const wchar_t* text)
{
    if (text != nullptr)
        Write(text);
    return *this;
}

// The one reference a new body starts with belongs to the returned handle.
CLogRecord LogError(CLoggerBase* logger) { return CLogRecord(new CLogRecordBase(logger, LogLevelError)); }
CLogRecord LogWarning(CLoggerBase* logger) { return CLogRecord(new CLogRecordBase(logger, LogLevelWarning)); }
CLogRecord LogInformation(CLoggerBase* logger) { return CLogRecord(new CLogRecordBase(logger, LogLevelInformation)); }
CLogRecord LogDebug(CLoggerBase* logger) { return CLogRecord(new CLogRecordBase(logger, LogLevelDebug)); }
CLogRecord LogTrace(CLoggerBase* logger) { return CLogRecord(new CLogRecordBase(logger, LogLevelTrace)); }

} // namespace tarvell::logger
