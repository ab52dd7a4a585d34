#pragma once
// The result pair: low 32 bits a system error (Win32, WinHTTP or MAPI number),
// high 32 bits a module code. Success only when both halves are zero.
#include <cstdint>

#include "platform/error/win32_error.h"
#include "platform/sync/wait_result.h"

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

// Plain status numbers of core operations, named after their Win32 numbers.
enum : std::uint32_t {
    kOk = tarvell::platform::kWinSuccess,
    kErrQueueFull = tarvell::platform::kWinTooManyOpenFiles,  // the number used for a full queue
    kErrNotOpen = tarvell::platform::kWinNotOpen,
    kErrInvalidData = tarvell::platform::kWinInvalidData,     // a number could not be formatted
    kErrNotSupported = tarvell::platform::kWinNotSupported,   // conversion not supported
    kErrInvalidParameter = tarvell::platform::kWinInvalidParameter,
    kErrBusy = tarvell::platform::kWinBusy,                   // already running or in use
    kErrAlreadyExists = tarvell::platform::kWinAlreadyExists, // already open or already listed
    kErrNoMoreItems = tarvell::platform::kWinNoMoreItems,     // ends a repeat loop
    kErrNotFound = tarvell::platform::kWinNotFound,
    kErrNoHandler = tarvell::platform::kWinNoHandler,
};

// Results of the Wait operations, as Windows waits return them.
using tarvell::platform::kWaitFailed;
using tarvell::platform::kWaitObject0;
using tarvell::platform::kWaitTimeout;
constexpr std::uint32_t kInfinite = tarvell::platform::kWaitInfinite;

} // namespace tarvell::sys
