#pragma once
// errno values mapped to the Win32 error numbers that our file code reports
// and that the error-message texts know.
#include <cstdint>

namespace tarvell::platform {

// Win32 numbers produced by the file layer.
enum : std::uint32_t {
    kWinFileNotFound = 2,
    kWinPathNotFound = 3,
    kWinTooManyOpenFiles = 4,
    kWinAccessDenied = 5,
    kWinInvalidHandle = 6,
    kWinNotEnoughMemory = 8,
    kWinNotSameDevice = 17,
    kWinWriteProtect = 19,
    kWinWriteFault = 29,         // a write that made no progress
    kWinGenFailure = 31,         // an errno without a closer Win32 number
    kWinSharingViolation = 32,
    kWinNotSupported = 50,
    kWinFileExists = 80,         // creating a file that must be new
    kWinInvalidParameter = 87,
    kWinDiskFull = 112,
    kWinSeekOnDevice = 132,
    kWinDirNotEmpty = 145,
    kWinAlreadyExists = 183,     // creating a folder (or a name) that exists
    kWinFilenameTooLong = 206,
    kWinIoDevice = 1117,
    kWinCantResolveFilename = 1921,
};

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
