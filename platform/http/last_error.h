#pragma once
// The reason of the last failed call, kept per thread as WinHTTP keeps it.
#include <cstdint>

namespace tarvell::platform::http::detail {

// Sets the reason and returns false, for `return Fail(...)`.
bool Fail(std::uint32_t error);
// Clears the reason and returns true.
bool Succeed();
std::uint32_t LastError();

} // namespace tarvell::platform::http::detail
