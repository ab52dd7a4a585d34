#pragma once
#include <cstdint>

namespace tarvell::platform {

// The kernel thread id of the calling thread (what the log shows as 0x%x).
std::uint32_t GetCurrentThreadId();

} // namespace tarvell::platform
