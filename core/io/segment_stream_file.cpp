/*
 * Open creates the file and reserves its size, WriteAt fills it at absolute offsets clipped to
 * that size, and Close releases it. Handle and size sit together in one lock-guarded holder, so
 * Open, Close and each write see them as a pair, and Close waits for a write in progress. The last
 * status lives apart in an atomic, so GetErrorCode reads it without taking that lock.
 */
#include "core/io/segment_stream_file.h"

#include <mutex>

#include "core/sys/result.h"
#include "core/util/text_utils.h"

namespace tarvell::io {

using tarvell::platform::kInvalidFileHandle;
using TOptLock = std::lock_guard<tarvell::sys::CSafeDataHolder<COSegmentStreamFile::_TFileOpt>>;

COSegmentStreamFile::~COSegmentStreamFile()
{
    Close();
}

std::uint32_t COSegmentStreamFile::Open(const std::wstring& path, std::int64_t size)
{
    if (path.empty() || size < 0)
        return tarvell::sys::kErrInvalidParameter;
    TOptLock g(m_opt);
    if (m_opt.Value().file != kInvalidFileHandle)
        return tarvell::sys::kErrAlreadyExists;

    const std::string narrowPath = tarvell::util::WideToUtf8(path);
    tarvell::platform::TFileHandle handle = kInvalidFileHandle;
    bool created = false;
    std::uint32_t status = tarvell::platform::CreateFileAlways(narrowPath, handle, created);
    if (status != tarvell::sys::kOk) {
        m_lastError = status;
        return status;
    }
    status = tarvell::platform::PreallocateFile(handle, static_cast<std::uint64_t>(size));
    if (status != tarvell::sys::kOk) {
        // Leave no half-reserved file behind; only a file we created is ours
        // to remove (never a device or a file someone put there meanwhile).
        tarvell::platform::TFileIdentity identity;
        // The identity is taken before the handle is closed, so the removal can check that the
        // path still names this same file.
        const bool known = tarvell::platform::GetFileIdentity(handle, identity) == tarvell::sys::kOk;
        tarvell::platform::CloseFile(handle);
        if (created && known)
            tarvell::platform::RemoveFileIfSame(narrowPath, identity);
        m_lastError = status;
        return status;
    }
    m_opt.Value().file = handle;
    m_opt.Value().size = static_cast<std::uint64_t>(size);
    m_lastError = tarvell::sys::kOk;
    return tarvell::sys::kOk;
}

void COSegmentStreamFile::Close()
{
    TOptLock g(m_opt);
    if (m_opt.Value().file != kInvalidFileHandle)
        tarvell::platform::CloseFile(m_opt.Value().file);
    // Defaults restore the invalid handle and size 0, so later writes fail with the not-open
    // error.
    m_opt.Value() = _TFileOpt{};
}

std::uint64_t COSegmentStreamFile::GetSize() const
{
    return m_opt.Get().size;
}

std::uint32_t COSegmentStreamFile::WriteAt(std::uint64_t offset, const char* data, std::uint32_t length)
{
    // Cleared first, so a call that returns 0 for null data or zero length leaves status 0.
    m_lastError = tarvell::sys::kOk;
    if (data == nullptr || length == 0)
        return 0;
    TOptLock g(m_opt);
    const _TFileOpt& opt = m_opt.Value();
    if (opt.file == kInvalidFileHandle) {
        m_lastError = tarvell::sys::kErrNotOpen;
        return 0;
    }
    // Bytes past the reserved size would grow the file beyond what the
    // download announced: the part that fits is written, the rest refused.
    std::uint32_t status = tarvell::sys::kOk;
    // Example: size 100, offset 90, length 20 gives 20 > 10, so length becomes 10 and status 87;
    // offset 100 gives length 0. Size 0 skips the check, and the file grows.
    if (opt.size > 0 && (offset >= opt.size || length > opt.size - offset)) {
        status = tarvell::sys::kErrInvalidParameter;
        length = offset >= opt.size ? 0 : static_cast<std::uint32_t>(opt.size - offset);
    }
    std::uint32_t done = 0;
    // Each pass resumes at offset plus done, since one platform write may take fewer bytes than
    // asked.
    while (done < length) {
        std::size_t written = 0;
        const std::uint32_t status =
            tarvell::platform::WriteFileAt(opt.file, offset + done, data + done, length - done, written);
        // A write that takes nothing comes back as an error, so this ends.
        if (status != tarvell::sys::kOk) {
            m_lastError = status;
            break;
        }
        done += static_cast<std::uint32_t>(written);
    }
    // The clipping error is set only when every in-range byte was written, so it never replaces a
    // real write error.
    if (done == length && status != tarvell::sys::kOk)
        m_lastError = status;
    return done;
}

std::uint32_t COSegmentStreamFile::WriteByteAt(std::uint64_t offset, char value)
{
    return WriteAt(offset, &value, 1);
}

std::uint32_t COSegmentStreamFile::GetErrorCode() const
{
    return m_lastError;
}

} // namespace tarvell::io
