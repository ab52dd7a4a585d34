/*
 * An id source interface and a counter behind it; GetNextId increments and reads under the
 * holder's own lock, so two concurrent callers never receive the same id.
 */
#pragma once
#include <cstdint>

#include "core/sys/safe_data_holder.h"

namespace tarvell::general {

class CBaseItemIdGenerator {
public:
    virtual ~CBaseItemIdGenerator() = default;
    virtual std::uint64_t GetCurrentId() const = 0;
    virtual std::uint64_t GetNextId() = 0;
};

// Locked 64-bit counter; the first id handed out is 1.
class CItemIdGenerator : public CBaseItemIdGenerator {
public:
    std::uint64_t GetCurrentId() const override { return m_counter.Get(); }
    std::uint64_t GetNextId() override
    {
        // The lock spans both the increment and the read of the new value.
        std::lock_guard g(m_counter);
        return ++m_counter.Value();
    }

private:
    tarvell::sys::CSafeDataHolder<std::uint64_t> m_counter;
};

} // namespace tarvell::general
