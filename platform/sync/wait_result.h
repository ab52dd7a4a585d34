#pragma once
// Results and the no-limit time-out of the waits, as Windows waits have them.
#include <cstdint>

namespace tarvell::platform {

constexpr std::uint32_t kWaitObject0 = 0;    // plus the index of the signalled object
constexpr std::uint32_t kWaitTimeout = 258;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr std::uint32_t kWaitInfinite = 0xFFFFFFFFu;

} // namespace tarvell::platform
