#pragma once
// The result pair: low 32 bits a system error (Win32, WinHTTP or MAPI number),
// high 32 bits a module code. Success only when both halves are zero.
#include <cstdint>

using TResult = std::uint64_t;

constexpr TResult MakeResult(std::uint32_t moduleCode, std::uint32_t systemCode)
{
    return (static_cast<TResult>(moduleCode) << 32) | systemCode;
}
constexpr std::uint32_t GetModuleCode(TResult r) { return static_cast<std::uint32_t>(r >> 32); }
constexpr std::uint32_t GetSystemCode(TResult r) { return static_cast<std::uint32_t>(r & 0xFFFFFFFFu); }
constexpr bool IsSucceeded(TResult r) { return r == 0; }
constexpr bool IsFailed(TResult r) { return r != 0; }

namespace tarvell::sys {

// Plain status numbers of core operations (Win32 numbering).
enum : std::uint32_t {
    kOk = 0,
    kErrQueueFull = 4,           // ERROR_NOT_ENOUGH_MEMORY as used for a full queue
    kErrNotOpen = 10,            // not created or not open
    kErrInvalidData = 13,        // a number could not be formatted
    kErrNotSupported = 50,       // conversion not supported
    kErrInvalidParameter = 87,
    kErrBusy = 170,              // already running or in use
    kErrAlreadyExists = 183,     // already open or already listed
    kErrNoMoreItems = 259,       // ends a repeat loop
    kErrNotFound = 318,          // no such name or index
    kErrNoHandler = 1805,        // no handler or no data of the required kind
};

// Results of the Wait operations, as Windows waits return them.
enum : std::uint32_t {
    kWaitObject0 = 0,
    kWaitTimeout = 258,
    kWaitFailed = 0xFFFFFFFFu,
};
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

} // namespace tarvell::sys
