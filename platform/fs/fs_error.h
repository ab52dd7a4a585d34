#pragma once
// errno values mapped to the Win32 error numbers that our file code reports
// and that the error-message texts know.
#include <cstdint>

#include "platform/error/win32_error.h"

namespace tarvell::platform {

// What the failed call was doing; it decides between numbers that Windows
// tells apart and errno does not.
enum class TErrnoContext {
    kGeneral,          // EEXIST: 183
    kOpenExisting,     // ENOENT: 2 (the file is missing)
    kCreateFile,       // ENOENT: 3 (a folder of the path is missing); EEXIST: 80
    kCreateDirectory,  // ENOENT: 3; EEXIST: 183
};

// 0 for 0; kWinGenFailure for an errno without a mapping.
std::uint32_t ErrnoToWin32(int err, TErrnoContext context = TErrnoContext::kGeneral);

} // namespace tarvell::platform
