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
#include <deque>
#include <memory>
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
            m_buffer.Value() = _TBuffer{};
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
        if (buf.size == 0) {
            count = 0;
            return false;
        }
        // The count is signed 32-bit: never report more than it can hold.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
            {static_cast<std::uint64_t>(length), buf.size,
             static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())}));
        // Reading takes whole chunks off the front and keeps a few for
        // reuse, so a drain is linear and steady streaming allocates nothing.
        std::size_t copied = 0;
        while (copied < n) {
            _TChunk& front = buf.chunks.front();
            const std::size_t k = std::min(n - copied, front.end - front.begin);
            std::copy_n(front.data.get() + front.begin, k, buffer + copied);
            front.begin += k;
            copied += k;
            if (front.begin == front.end) {
                if (buf.spare.size() < kSpareChunks)
                    buf.spare.push_back(std::move(front.data));
                buf.chunks.pop_front();
            }
        }
        buf.size -= n;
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
        return m_buffer.Value().size;
    }

    // Appends even while the pipe is closed; such bytes are read after Open.
    std::uint32_t Write(const T* data, std::uint32_t length) override
    {
        m_lastError.Set(tarvell::sys::kOk);
        if (data == nullptr || length == 0) {
            m_lastError.Set(tarvell::sys::kErrInvalidParameter);
            return 0;
        }
        std::lock_guard<tarvell::sys::CSafeDataHolder<_TBuffer>> b(m_buffer);
        _TBuffer& buf = m_buffer.Value();
        // Every chunk the write needs is had first, so a failed allocation
        // leaves the pipe as it was.
        const std::size_t room = buf.chunks.empty() ? 0 : kChunkSize - buf.chunks.back().end;
        const std::size_t needed = length > room ? (length - room + kChunkSize - 1) / kChunkSize : 0;
        try {
            std::vector<std::unique_ptr<T[]>> fresh;
            fresh.reserve(needed);
            while (fresh.size() < needed) {
                if (!buf.spare.empty()) {
                    fresh.push_back(std::move(buf.spare.back()));
                    buf.spare.pop_back();
                } else {
                    fresh.push_back(std::make_unique_for_overwrite<T[]>(kChunkSize));
                }
            }
            for (auto& chunk : fresh)
                buf.chunks.push_back(_TChunk{std::move(chunk), 0, 0});
        } catch (const std::bad_alloc&) {
            m_lastError.Set(kErrNotEnoughMemory);
            return 0;
        }
        std::size_t written = 0;
        auto it = buf.chunks.end() - static_cast<std::ptrdiff_t>(needed) - (room > 0 ? 1 : 0);
        while (written < length) {
            _TChunk& chunk = *it++;
            const std::size_t k = std::min<std::size_t>(length - written, kChunkSize - chunk.end);
            std::copy_n(data + written, k, chunk.data.get() + chunk.end);
            chunk.end += k;
            written += k;
        }
        buf.size += length;
        return length;
    }

    std::uint32_t WriteByte(T value) override { return this->Write(&value, 1); }

    std::uint32_t GetErrorCode() const override { return m_lastError.Get(); }

private:
    struct _TChunk {
        std::unique_ptr<T[]> data;
        std::size_t begin = 0;  // elements before it have been read
        std::size_t end = 0;    // elements from it on are not written yet
    };
    struct _TBuffer {
        std::deque<_TChunk> chunks;
        std::vector<std::unique_ptr<T[]>> spare;
        std::uint64_t size = 0;
    };

    static constexpr std::uint32_t kErrNotEnoughMemory = 8;
    static constexpr std::size_t kChunkSize = 256 * 1024;
    static constexpr std::size_t kSpareChunks = 16;

    tarvell::sys::TLockedValue<std::uint32_t> m_lastError;
    tarvell::sys::CSafeDataHolder<bool> m_open;
    tarvell::sys::CSafeDataHolder<_TBuffer> m_buffer;
};

} // namespace tarvell::io
