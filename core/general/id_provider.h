#pragma once
// A lock-guarded 64-bit id, the data base of classifiers, recognizers and the
// URL processor. Not polymorphic.
#include <cstdint>

#include "core/sys/locked_value.h"

namespace tarvell::general {

class CIdProvider {
public:
    CIdProvider() = default;
    CIdProvider(const CIdProvider&) = delete;
    CIdProvider& operator=(const CIdProvider&) = delete;

    std::uint64_t GetId() const { return m_id.Get(); }
    void SetId(std::uint64_t id) { m_id.Set(id); }

private:
    tarvell::sys::TLockedValue<std::uint64_t> m_id{0};
};

} // namespace tarvell::general
