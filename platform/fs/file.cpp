/*
 * Wraps POSIX descriptor calls for the core's output streams, and each call answers with a Win32
 * number through ErrnoToWin32. CreateFileAlways opens a file and PreallocateFile can reserve its
 * space. WriteFileAt or AppendToFile write to it, GetFileIdentity records which file it is, and
 * RemoveFileIfSame later removes exactly that file. WriteZeros is the fallback for files that
 * cannot reserve blocks. The only state kept between calls is the read-only buffer of zeros.
 */
#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/fs/fs_error.h"

namespace tarvell::platform {

namespace {

// Offsets above this cannot be converted to off_t without wrapping, so WriteFileAt and
// PreallocateFile refuse them with 87.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
constexpr std::size_t kZeroPiece = 65535;

std::uint32_t WriteZeros(TFileHandle handle, std::uint64_t size)
{
    // The buffer is built once, on first use, and is only read afterwards.
    static const std::vector<char> zeros(kZeroPiece, 0);
    std::uint64_t offset = 0;
    while (offset < size) {
        // The last piece is the remainder; size 70000 is written as 65535 and then 4465 bytes.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kZeroPiece, size - offset));
        std::size_t written = 0;
        const std::uint32_t status = WriteFileAt(handle, offset, zeros.data(), piece, written);
        if (status != 0)
            return status;
        // The offset advances by what pwrite actually took, which may be less than the piece, so
        // the rest goes out in the next round.
        offset += written;
    }
    return 0;
}

} // namespace

std::uint32_t CreateFileAlways(const std::string& path, TFileHandle& handle, bool& created)
{
    if (path.empty())
        return kWinInvalidParameter;
    // Create exclusively first, so we know whether the file is ours; an
    // existing file is truncated instead. Retried when the file vanishes or
    // appears between the two opens.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The permissions 0666 are reduced by the process umask.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            handle = fd;
            created = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EEXIST)
            return ErrnoToWin32(errno, TErrnoContext::kCreateFile);
        // O_TRUNC empties the existing file. If the file was removed in the meantime, ENOENT leads
        // back to another exclusive create.
        fd = open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) {
            handle = fd;
            created = false;
            return 0;
        }
        if (errno != ENOENT && errno != EINTR)
            return ErrnoToWin32(errno, TErrnoContext::kOpenExisting);
    }
    // Reached only after eight rounds that each ended in EINTR or in the file vanishing between
    // the two opens.
    return kWinFileNotFound;
}

std::uint32_t CloseFile(TFileHandle handle)
{
    if (handle < 0)
        return kWinInvalidHandle;
    // After close the descriptor is gone even on EINTR: never close twice.
    if (close(handle) != 0 && errno != EINTR)
        return ErrnoToWin32(errno);
    return 0;
}

std::uint32_t WriteFileAt(TFileHandle handle, std::uint64_t offset, const void* data, std::size_t length,
                          std::size_t& written)
{
    written = 0;
    // Zero length is refused, so a successful call always has written above 0.
    if (data == nullptr || length == 0 || offset > kMaxOffset)
        return kWinInvalidParameter;
    for (;;) {
        // Only one write is made, so a short write returns 0 with written below length, and the
        // caller loops as WriteZeros does.
        const ssize_t n = pwrite(handle, data, length, static_cast<off_t>(offset));
        if (n > 0) {
            written = static_cast<std::size_t>(n);
            return 0;
        }
        if (n == 0)
            return kWinWriteFault;
        if (errno != EINTR)
            return ErrnoToWin32(errno);
    }
}

std::uint32_t AppendToFile(TFileHandle handle, const void* data, std::size_t length, std::size_t& written)
{
    written = 0;
    if (data == nullptr || length == 0)
        return kWinInvalidParameter;
    // The descriptor's position is moved to the end before each append.
    if (lseek(handle, 0, SEEK_END) < 0)
        return ErrnoToWin32(errno);
    for (;;) {
        const ssize_t n = write(handle, data, length);
        if (n > 0) {
            written = static_cast<std::size_t>(n);
            return 0;
        }
        if (n == 0)
            return kWinWriteFault;
        if (errno != EINTR)
            return ErrnoToWin32(errno);
    }
}

std::uint32_t PreallocateFile(TFileHandle handle, std::uint64_t size)
{
    if (size == 0)
        return 0;
    if (size > kMaxOffset)
        return kWinInvalidParameter;
    int err;
    do {
        // posix_fallocate returns its error number and does not set errno, so err itself is
        // mapped.
        err = posix_fallocate(handle, 0, static_cast<off_t>(size));
    } while (err == EINTR);
    // The fallback writes zeros over the first size bytes starting at offset 0.
    if (err == ENODEV || err == EOPNOTSUPP)
        return WriteZeros(handle, size);
    // ErrnoToWin32 maps 0 to 0, so success passes through unchanged.
    return ErrnoToWin32(err);
}

std::uint32_t GetFileIdentity(TFileHandle handle, TFileIdentity& identity)
{
    struct stat st {};
    if (fstat(handle, &st) != 0)
        return ErrnoToWin32(errno);
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.regular = S_ISREG(st.st_mode);
    return 0;
}

std::uint32_t RemoveFileIfSame(const std::string& path, const TFileIdentity& identity)
{
    // An identity taken from anything but a regular file never leads to a removal.
    if (!identity.regular)
        return kWinAccessDenied;
    struct stat st {};
    // lstat looks at a symbolic link itself rather than its target; a link fails S_ISREG and is
    // left alone.
    if (lstat(path.c_str(), &st) != 0)
        return ErrnoToWin32(errno, TErrnoContext::kOpenExisting);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != identity.device ||
        static_cast<std::uint64_t>(st.st_ino) != identity.inode)
        return kWinAccessDenied;
    if (unlink(path.c_str()) != 0)
        return ErrnoToWin32(errno, TErrnoContext::kOpenExisting);
    return 0;
}

} // namespace tarvell::platform
