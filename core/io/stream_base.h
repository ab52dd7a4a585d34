#pragma once
// The byte stream interfaces. Every stream keeps the status of its last
// operation (0 or a Win32 number) for GetErrorCode: a call that moved fewer
// bytes than asked has left its reason there.
#include <cstdint>

namespace tarvell::io {

// Byte input.
template <typename T>
class CIStreamBase {
public:
    virtual ~CIStreamBase() = default;
    // True when the stream is open and holds at least one element.
    virtual bool HasData() const = 0;
    // True when the stream is closed or holds nothing.
    virtual bool IsEmpty() const = 0;
    // Reads at most `length` elements into `buffer`. True when at least one
    // was read; `count` is written unless the arguments or the stream state
    // are refused (87, 10).
    virtual bool Read(T* buffer, std::uint32_t length, std::int32_t& count) = 0;
    virtual bool ReadByte(T& value) = 0;
    // The number of elements held.
    virtual std::uint64_t GetSize() const = 0;
    virtual std::uint32_t GetErrorCode() const = 0;
};

// Byte output.
template <typename T>
class COStreamBase {
public:
    virtual ~COStreamBase() = default;
    // Returns the number of elements written.
    virtual std::uint32_t Write(const T* data, std::uint32_t length) = 0;
    virtual std::uint32_t WriteByte(T value) = 0;
    virtual std::uint32_t GetErrorCode() const = 0;
};

} // namespace tarvell::io
