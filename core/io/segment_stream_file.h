#pragma once
// COSegmentStreamFile: the output video file. Open creates it and reserves
// its full size on disk, so a full disk fails at Open and not halfway
// through a download; the sections then write their bytes at their offsets.
// One thread writes at a time (the content downloader's tick); Close may
// come from another thread and waits for a write in progress.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/io/segment_stream_base.h"
#include "core/sys/safe_data_holder.h"
#include "platform/fs/file.h"

namespace tarvell::io {

class COSegmentStreamFile : public COSegmentStreamBase<char> {
public:
    struct _TFileOpt {
        tarvell::platform::TFileHandle file = tarvell::platform::kInvalidFileHandle;
        std::uint64_t size = 0;
    };

    COSegmentStreamFile() = default;
    COSegmentStreamFile(const COSegmentStreamFile&) = delete;
    COSegmentStreamFile& operator=(const COSegmentStreamFile&) = delete;
    ~COSegmentStreamFile() override;

    // 87 for an empty path or a negative size; 183 when a file is open. Else
    // creates the file (truncating an existing one) and reserves `size`
    // bytes of zeros. On failure the stream stays closed, a file this call
    // created is removed, and the system error is returned and kept.
    // Size 0 means the size is not known: the file starts empty and grows.
    std::uint32_t Open(const std::wstring& path, std::int64_t size);

    // Closes the file and forgets handle and size.
    void Close();

    std::uint64_t GetSize() const override;

    // Writes all bytes at `offset` unless an error stops it; returns the
    // bytes written. Not open: 10. Of a write that would reach past the size
    // given to Open (when above 0) only the bytes in range are written, and
    // the error is 87 for the rest.
    std::uint32_t WriteAt(std::uint64_t offset, const char* data, std::uint32_t length) override;
    std::uint32_t WriteByteAt(std::uint64_t offset, char value) override;
    std::uint32_t GetErrorCode() const override;

private:
    tarvell::sys::CSafeDataHolder<_TFileOpt> m_opt;
    std::atomic<std::uint32_t> m_lastError{0};
};

} // namespace tarvell::io
