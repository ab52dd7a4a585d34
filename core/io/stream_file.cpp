/*
 * Writes bytes to a file that Open creates, appending through the platform layer. Open, Write and
 * the destructor each take the handle holder's lock, so a write never overlaps the close or a
 * second Open. Write repeats the append until every byte is written or the platform reports an
 * error. Each call stores its outcome in m_lastError, which GetErrorCode reads back.
 */
#include "core/io/stream_file.h"

#include <mutex>

#include "core/sys/result.h"
#include "core/util/text_utils.h"

namespace tarvell::io {

using tarvell::platform::kInvalidFileHandle;

COStreamFile::~COStreamFile()
{
    // The lock makes the close wait for a Write in progress, so the handle is not closed while it
    // is being used.
    std::lock_guard<tarvell::sys::CSafeDataHolder<tarvell::platform::TFileHandle>> g(m_file);
    if (m_file.Value() != kInvalidFileHandle) {
        tarvell::platform::CloseFile(m_file.Value());
        m_file.Value() = kInvalidFileHandle;
    }
}

std::uint32_t COStreamFile::Open(const std::wstring& path)
{
    if (path.empty())
        return tarvell::sys::kErrInvalidParameter;
    std::lock_guard<tarvell::sys::CSafeDataHolder<tarvell::platform::TFileHandle>> g(m_file);
    // A second Open fails instead of overwriting the open handle, which would leave it open and
    // unreachable.
    if (m_file.Value() != kInvalidFileHandle)
        return tarvell::sys::kErrAlreadyExists;
    tarvell::platform::TFileHandle handle = kInvalidFileHandle;
    bool created = false;
    const std::uint32_t status =
        tarvell::platform::CreateFileAlways(tarvell::util::WideToUtf8(path), handle, created);
    // The status is stored even on failure, so GetErrorCode can tell the caller why Open failed.
    m_lastError = status;
    if (status == tarvell::sys::kOk)
        m_file.Value() = handle;
    return status;
}

std::uint32_t COStreamFile::Write(const char* data, std::uint32_t length)
{
    // Cleared first so that an error from an earlier call is not reported for this one; a null or
    // empty input then returns 0 with no error.
    m_lastError = tarvell::sys::kOk;
    if (data == nullptr || length == 0)
        return 0;
    std::lock_guard<tarvell::sys::CSafeDataHolder<tarvell::platform::TFileHandle>> g(m_file);
    if (m_file.Value() == kInvalidFileHandle) {
        m_lastError = tarvell::sys::kErrNotOpen;
        return 0;
    }
    std::uint32_t done = 0;
    while (done < length) {
        std::size_t written = 0;
        const std::uint32_t status =
            tarvell::platform::AppendToFile(m_file.Value(), data + done, length - done, written);
        // A write that takes nothing comes back as an error, so this ends.
        if (status != tarvell::sys::kOk) {
            m_lastError = status;
            break;
        }
        // A partial append moves on; for example, with a length of 100, a first append of 60 makes
        // the next one send the remaining 40 from data + 60.
        done += static_cast<std::uint32_t>(written);
    }
    return done;
}

std::uint32_t COStreamFile::WriteByte(char value)
{
    // Goes through Write, so a closed file and errors set the last error the same way.
    return Write(&value, 1);
}

std::uint32_t COStreamFile::GetErrorCode() const
{
    return m_lastError;
}

} // namespace tarvell::io
