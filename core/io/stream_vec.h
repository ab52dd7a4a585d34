#pragma once
// CIOStreamVec: an in-memory first-in first-out pipe, written at the end by
// one thread (a request's body) and read from the front by another (the
// content downloader's tick). Every call locks what it touches; the pipe may
// be used from both threads at once.
//
// Lock order: the open flag, then the write lock, then the buffer; the open
// flag before the last error. The buffer and the last error never nest.
// Bytes are copied in and out with only the open flag (reader) or the write
// lock (writer) held, so a reader and a writer copy at the same time.
//
// The bytes sit in fixed-size chunks. Invariant (checked in debug builds at
// the end of every write): every chunk but the last is full, so the filled
// bytes are contiguous, and the reader pops only a chunk it has read to the
// full size. A write takes its chunks first and gives back the ones it left
// empty, also when its fill throws, so no empty chunk ever hides later bytes.
#include <algorithm>
#include <cassert>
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
#include "platform/error/win32_error.h"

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
        std::lock_guard<std::mutex> w(m_writeLock);
        m_lastError.Set(tarvell::sys::kOk);
        {
            std::lock_guard<tarvell::sys::CSafeDataHolder<TBuffer>> b(m_buffer);
            m_buffer.Value() = TBuffer{};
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
        // Held for the whole read: one reader at a time, and Close waits.
        std::lock_guard<tarvell::sys::CSafeDataHolder<bool>> g(m_open);
        if (!m_open.Value()) {
            m_lastError.Set(tarvell::sys::kErrNotOpen);
            return false;
        }
        // The count is signed 32-bit: never report more than it can hold.
        const std::size_t wanted = std::min<std::size_t>(
            length, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
        std::size_t copied = 0;
        while (copied < wanted) {
            const T* from = nullptr;
            std::size_t k = 0;
            {
                std::lock_guard<tarvell::sys::CSafeDataHolder<TBuffer>> b(m_buffer);
                TBuffer& buf = m_buffer.Value();
                if (buf.size == 0)
                    break;
                TChunk& front = buf.chunks.front();
                k = std::min(wanted - copied, front.end - front.begin);
                from = front.data.get() + front.begin;
            }
            if (k == 0)
                break;
            // Copied without the buffer lock: the writer only touches bytes
            // past a chunk's end, and only this reader moves its begin.
            std::copy_n(from, k, buffer + copied);
            copied += k;
            std::lock_guard<tarvell::sys::CSafeDataHolder<TBuffer>> b(m_buffer);
            TBuffer& buf = m_buffer.Value();
            TChunk& front = buf.chunks.front();
            front.begin += k;
            buf.size -= k;
            // Only a full chunk is done with: the writer may still be filling
            // one that has room. Done chunks are kept for reuse.
            if (front.begin == kChunkSize) {
                KeepSpare(buf, front.data);
                buf.chunks.pop_front();
            }
        }
        if (copied == 0) {
            count = 0;
            return false;
        }
        count = static_cast<std::int32_t>(copied);
        return true;
    }

    bool ReadByte(T& value) override
    {
        std::int32_t count = 0;
        return Read(&value, 1, count) && count == 1;
    }

    std::uint64_t GetSize() const override
    {
        std::lock_guard<const tarvell::sys::CSafeDataHolder<TBuffer>> b(m_buffer);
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
        const std::uint32_t written = WriteDirect(length, [&](T* to, std::uint32_t room) {
            std::copy_n(data, room, to);
            data += room;
            return room;
        });
        return written;
    }

    // Appends up to maxLength elements that fill(T* to, uint32 room) puts
    // straight into the pipe's storage, saving a copy; fill returns how many
    // it put there (0 to stop) and must not call into this pipe. Returns the
    // elements appended; 0 with error 8 when no storage could be had. When
    // fill throws, what it put there before stays in the pipe, the rest of
    // the storage taken for the write is given back, and the exception goes
    // on to the caller.
    template <typename Fill>
    std::uint32_t WriteDirect(std::uint32_t maxLength, Fill&& fill)
    {
        m_lastError.Set(tarvell::sys::kOk);
        if (maxLength == 0) {
            m_lastError.Set(tarvell::sys::kErrInvalidParameter);
            return 0;
        }
        // One writer at a time, and Close waits for it.
        std::lock_guard<std::mutex> w(m_writeLock);
        std::vector<TSegment> segments;
        std::size_t taken = 0; // chunks appended for this write
        {
            std::lock_guard<tarvell::sys::CSafeDataHolder<TBuffer>> b(m_buffer);
            TBuffer& buf = m_buffer.Value();
            // Every chunk the write may need is had first, so a failed
            // allocation leaves the pipe as it was.
            const std::size_t room = buf.chunks.empty() ? 0 : kChunkSize - buf.chunks.back().end;
            const std::size_t needed = maxLength > room ? (maxLength - room + kChunkSize - 1) / kChunkSize : 0;
            try {
                segments.reserve(needed + 1);
                std::size_t left = maxLength;
                if (room > 0) {
                    segments.push_back({&buf.chunks.back(), static_cast<std::uint32_t>(std::min(left, room)), 0});
                    left -= segments.back().room;
                }
                while (taken < needed) {
                    std::unique_ptr<T[]> data;
                    if (!buf.spare.empty()) {
                        data = std::move(buf.spare.back());
                        buf.spare.pop_back();
                    } else {
                        data = std::make_unique_for_overwrite<T[]>(kChunkSize);
                    }
                    buf.chunks.push_back(TChunk{std::move(data), 0, 0});
                    ++taken;
                    segments.push_back({&buf.chunks.back(), static_cast<std::uint32_t>(std::min(left, kChunkSize)), 0});
                    left -= segments.back().room;
                }
            } catch (const std::bad_alloc&) {
                DropEmptyTail(buf, taken);
                m_lastError.Set(tarvell::platform::kWinNotEnoughMemory);
                return 0;
            }
        }
        // Filled without the buffer lock: the reader sees only what lies
        // before a chunk's end, which moves on when the write is committed,
        // also when fill throws.
        struct TCommit {
            CIOStreamVec& pipe;
            std::vector<TSegment>& segments;
            std::size_t taken;
            std::uint32_t written = 0;
            ~TCommit() { pipe.Commit(segments, taken, written); }
        } commit{*this, segments, taken};
        for (auto& seg : segments) {
            seg.filled = std::min(fill(seg.chunk->data.get() + seg.chunk->end, seg.room), seg.room);
            commit.written += seg.filled;
            if (seg.filled < seg.room)
                break;
        }
        return commit.written;
    }

    std::uint32_t WriteByte(T value) override { return this->Write(&value, 1); }

    std::uint32_t GetErrorCode() const override { return m_lastError.Get(); }

private:
    // The buffer's invariant, between writes: every chunk but the last is
    // full, so the reader, which pops only a chunk it has read to the full
    // size, never stops in front of bytes it cannot reach; and the bytes
    // between the chunks' begin and end add up to the size.
    struct TChunk {
        std::unique_ptr<T[]> data;
        std::size_t begin = 0;  // elements before it have been read
        std::size_t end = 0;    // elements from it on are not written yet
    };
    struct TBuffer {
        TBuffer() { spare.reserve(kSpareChunks); }
        std::deque<TChunk> chunks;
        std::vector<std::unique_ptr<T[]>> spare; // never grows past its reserve
        std::uint64_t size = 0;
    };
    struct TSegment {
        TChunk* chunk;
        std::uint32_t room;
        std::uint32_t filled;
    };

    static constexpr std::size_t kChunkSize = 64 * 1024;
    static constexpr std::size_t kSpareChunks = 64;

    static void KeepSpare(TBuffer& buf, std::unique_ptr<T[]>& data)
    {
        if (buf.spare.size() < kSpareChunks)
            buf.spare.push_back(std::move(data));
        data.reset();
    }

    // Gives back the chunks at the end that this write took and left empty.
    static void DropEmptyTail(TBuffer& buf, std::size_t taken)
    {
        for (; taken > 0 && !buf.chunks.empty() && buf.chunks.back().end == 0; --taken) {
            KeepSpare(buf, buf.chunks.back().data);
            buf.chunks.pop_back();
        }
    }

    // Makes what a write filled readable and gives back what it left empty.
    // Runs on unwinding too: nothing here allocates.
    void Commit(const std::vector<TSegment>& segments, std::size_t taken, std::uint32_t written) noexcept
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<TBuffer>> b(m_buffer);
        TBuffer& buf = m_buffer.Value();
        for (const auto& seg : segments)
            seg.chunk->end += seg.filled;
        DropEmptyTail(buf, taken);
        buf.size += written;
        CheckInvariant(buf);
    }

    static void CheckInvariant([[maybe_unused]] const TBuffer& buf)
    {
#ifndef NDEBUG
        std::uint64_t held = 0;
        for (std::size_t i = 0; i < buf.chunks.size(); ++i) {
            const TChunk& c = buf.chunks[i];
            assert(c.begin <= c.end && c.end <= kChunkSize);
            assert(c.begin < kChunkSize);
            assert(i + 1 == buf.chunks.size() || c.end == kChunkSize);
            held += c.end - c.begin;
        }
        assert(held == buf.size);
#endif
    }

    tarvell::sys::TLockedValue<std::uint32_t> m_lastError;
    tarvell::sys::CSafeDataHolder<bool> m_open;
    std::mutex m_writeLock;
    tarvell::sys::CSafeDataHolder<TBuffer> m_buffer;
};

} // namespace tarvell::io
