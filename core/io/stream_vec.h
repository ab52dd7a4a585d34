#pragma once
// CIOStreamVec: an in-memory first-in first-out pipe, written at the end by
// one thread (a request's body) and read from the front by another (the
// content downloader's tick). Every call locks what it touches; the pipe may
// be used from both threads at once.
//
// Lock order: the open flag before the buffer, and the open flag before the
// last error. The buffer and the last error never nest.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "core/io/stream_base.h"
#include "core/sys/locked_value.h"
#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"

namespace tarvell::io {

template <typename T>
class CIOStreamVec : public CIStreamBase<T>, public COStreamBase<T> {
public:
    CIOStreamVec() = default;
    CIOStreamVec(const CIOStreamVec&) = delete;
    CIOStreamVec& operator=(const CIOStreamVec&) = delete;
    ~CIOStreamVec() override { Close(); }

    // 183 when already open; else 0.
    std::uint32_t Open()
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<bool>> g(m_open);
        if (m_open.Value())
            return tarvell::sys::kErrAlreadyExists;
        m_open.Value() = true;
        return tarvell::sys::kOk;
    }

    // Discards what is held, clears the last error and marks the pipe closed.
    void Close()
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<bool>> g(m_open);
        m_lastError.Set(tarvell::sys::kOk);
        {
            std::lock_guard<tarvell::sys::CSafeDataHolder<_TBuffer>> b(m_buffer);
            std::vector<T>().swap(m_buffer.Value().data);
            m_buffer.Value().readPos = 0;
        }
        m_open.Value() = false;
    }

    bool HasData() const override { return m_open.Get() && GetSize() > 0; }
    bool IsEmpty() const override { return !m_open.Get() || GetSize() == 0; }

    bool Read(T* buffer, std::uint32_t length, std::int32_t& count) override
    {
        m_lastError.Set(tarvell::sys::kOk);
        if (buffer == nullptr || length == 0) {
            m_lastError.Set(tarvell::sys::kErrInvalidParameter);
            return false;
        }
        std::lock_guard<tarvell::sys::CSafeDataHolder<bool>> g(m_open);
        if (!m_open.Value()) {
            m_lastError.Set(tarvell::sys::kErrNotOpen);
            return false;
        }
        std::lock_guard<tarvell::sys::CSafeDataHolder<_TBuffer>> b(m_buffer);
        _TBuffer& buf = m_buffer.Value();
        const std::size_t held = buf.data.size() - buf.readPos;
        if (held == 0) {
            count = 0;
            return false;
        }
        // The count is signed 32-bit: never report more than it can hold.
        const std::size_t n = std::min<std::size_t>(
            {static_cast<std::size_t>(length), held,
             static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())});
        std::copy_n(buf.data.data() + buf.readPos, n, buffer);
        buf.readPos += n;
        // Reading advances an offset; the bytes still held move to the front
        // only once the read part is at least as large as they are, so a
        // drain in small reads stays linear.
        if (buf.readPos == buf.data.size()) {
            if (buf.data.capacity() > kKeepCapacity)
                std::vector<T>().swap(buf.data);
            else
                buf.data.clear();
            buf.readPos = 0;
        } else if (buf.readPos >= kCompactFrom && buf.readPos * 2 >= buf.data.size()) {
            buf.data.erase(buf.data.begin(), buf.data.begin() + static_cast<std::ptrdiff_t>(buf.readPos));
            buf.readPos = 0;
        }
        count = static_cast<std::int32_t>(n);
        return true;
    }

    bool ReadByte(T& value) override
    {
        std::int32_t count = 0;
        return Read(&value, 1, count) && count == 1;
    }

    std::uint64_t GetSize() const override
    {
        std::lock_guard<const tarvell::sys::CSafeDataHolder<_TBuffer>> b(m_buffer);
        const _TBuffer& buf = m_buffer.Value();
        return buf.data.size() - buf.readPos;
    }

    // Appends even while the pipe is closed; such bytes are read after Open.
    std::uint32_t Write(const T* data, std::uint32_t length) override
    {
        m_lastError.Set(tarvell::sys::kOk);
        if (data == nullptr || length == 0) {
            m_lastError.Set(tarvell::sys::kErrInvalidParameter);
            return 0;
        }
        try {
            std::lock_guard<tarvell::sys::CSafeDataHolder<_TBuffer>> b(m_buffer);
            m_buffer.Value().data.insert(m_buffer.Value().data.end(), data, data + length);
        } catch (const std::bad_alloc&) {
            m_lastError.Set(kErrNotEnoughMemory);
            return 0;
        }
        return length;
    }

    std::uint32_t WriteByte(T value) override { return this->Write(&value, 1); }

    std::uint32_t GetErrorCode() const override { return m_lastError.Get(); }

private:
    struct _TBuffer {
        std::vector<T> data;
        std::size_t readPos = 0;  // elements before it have been read
    };

    static constexpr std::uint32_t kErrNotEnoughMemory = 8;
    static constexpr std::size_t kCompactFrom = 64 * 1024;
    static constexpr std::size_t kKeepCapacity = 1024 * 1024;

    tarvell::sys::TLockedValue<std::uint32_t> m_lastError;
    tarvell::sys::CSafeDataHolder<bool> m_open;
    tarvell::sys::CSafeDataHolder<_TBuffer> m_buffer;
};

} // namespace tarvell::io
