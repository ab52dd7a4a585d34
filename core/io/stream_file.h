#pragma once
// COStreamFile: a file written by appending (the thumbnail picture). Open
// creates the file anew; the destructor closes it. One thread writes at a
// time; the handle's lock keeps a write and the destructor apart.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/io/stream_base.h"
#include "core/sys/safe_data_holder.h"
#include "platform/fs/file.h"

namespace tarvell::io {

class COStreamFile : public COStreamBase<char> {
public:
    COStreamFile() = default;
    COStreamFile(const COStreamFile&) = delete;
    COStreamFile& operator=(const COStreamFile&) = delete;
    ~COStreamFile() override;

    // 87 for an empty path, 183 when a file is open; else creates the file
    // (truncating an existing one) and returns 0 or the system error, which
    // is also kept as the last error.
    std::uint32_t Open(const std::wstring& path);

    // Appends all bytes unless an error stops it; returns the bytes written.
    // Not open: writes nothing and leaves 10.
    std::uint32_t Write(const char* data, std::uint32_t length) override;
    std::uint32_t WriteByte(char value) override;
    std::uint32_t GetErrorCode() const override;

private:
    tarvell::sys::CSafeDataHolder<tarvell::platform::TFileHandle> m_file{tarvell::platform::kInvalidFileHandle};
    std::atomic<std::uint32_t> m_lastError{0};
};

} // namespace tarvell::io
