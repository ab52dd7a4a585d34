#pragma once
// The Win32 error numbers our layers report, defined once: the file layer
// maps errno to them and the core's status numbers are named after them.
#include <cstdint>

namespace tarvell::platform {

enum : std::uint32_t {
    kWinSuccess = 0,
    kWinFileNotFound = 2,
    kWinPathNotFound = 3,
    kWinTooManyOpenFiles = 4,
    kWinAccessDenied = 5,
    kWinInvalidHandle = 6,
    kWinNotEnoughMemory = 8,
    kWinNotOpen = 10,            // not created or not open
    kWinInvalidData = 13,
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
    kWinBusy = 170,
    kWinAlreadyExists = 183,     // creating a folder (or a name) that exists
    kWinFilenameTooLong = 206,
    kWinNoMoreItems = 259,
    kWinNotFound = 318,          // no such name or index
    kWinIoDevice = 1117,
    kWinNoHandler = 1805,        // no handler, or no data of the required kind
    kWinCantResolveFilename = 1921,
};

} // namespace tarvell::platform
