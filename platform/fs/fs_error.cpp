/*
 * Translates an errno into a Win32 number from win32_error.h with one switch. The context changes
 * the answer only for ENOENT and EEXIST, two errno values that cover cases Windows numbers apart.
 */
#include "platform/fs/fs_error.h"

#include <cerrno>

namespace tarvell::platform {

std::uint32_t ErrnoToWin32(int err, TErrnoContext context)
{
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        // When creating, the final name need not exist, so ENOENT means a folder of the path is
        // missing (3). Otherwise the file itself is missing (2).
        return (context == TErrnoContext::kCreateFile || context == TErrnoContext::kCreateDirectory)
                   ? kWinPathNotFound
                   : kWinFileNotFound;
    case ENOTDIR:
        return kWinPathNotFound;
    case EMFILE:
    case ENFILE:
        return kWinTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return kWinAccessDenied;
    case EBADF:
        return kWinInvalidHandle;
    case ENOMEM:
        return kWinNotEnoughMemory;
    case EXDEV:
        return kWinNotSameDevice;
    case EROFS:
        return kWinWriteProtect;
    case EBUSY:
    case ETXTBSY:
        return kWinSharingViolation;
    case EOPNOTSUPP:
        return kWinNotSupported;
    case EEXIST:
        // kCreateDirectory and kOpenExisting fall through to 183, like kGeneral.
        return context == TErrnoContext::kCreateFile ? kWinFileExists : kWinAlreadyExists;
    case EINVAL:
    case EOVERFLOW:
        return kWinInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    // A file that would grow past its size limit is reported as a full disk, like a full quota.
    case EFBIG:
        return kWinDiskFull;
    case ESPIPE:
        return kWinSeekOnDevice;
    case ENOTEMPTY:
        return kWinDirNotEmpty;
    case ENAMETOOLONG:
        return kWinFilenameTooLong;
    case EIO:
        return kWinIoDevice;
    case ELOOP:
        return kWinCantResolveFilename;
    default:
        // Every unlisted value, negative ones included, becomes 31.
        return kWinGenFailure;
    }
}

} // namespace tarvell::platform
