#pragma once
// Output written at absolute offsets, such as a preallocated file that the
// sections of a download fill in any order.
#include <cstdint>

namespace tarvell::io {

template <typename T>
class COSegmentStreamBase {
public:
    virtual ~COSegmentStreamBase() = default;
    // The size the output was opened with.
    virtual std::uint64_t GetSize() const = 0;
    // Returns the number of elements written at `offset`.
    virtual std::uint32_t WriteAt(std::uint64_t offset, const T* data, std::uint32_t length) = 0;
    virtual std::uint32_t WriteByteAt(std::uint64_t offset, T value) = 0;
    virtual std::uint32_t GetErrorCode() const = 0;
};

} // namespace tarvell::io
