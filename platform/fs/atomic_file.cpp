/*
 * Replaces files through a temporary sibling, reads whole regular files up to a size limit, and
 * creates absolute folder trees one level at a time. A replacement creates the temporary file,
 * sets its mode, writes it, flushes it, closes it and renames it over the target, then flushes the
 * folder. Any failure before the rename removes the temporary file. Errors come back as Win32
 * numbers from ErrnoToWin32, and the calls keep no state between them.
 */
#include "platform/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs/fs_error.h"

namespace tarvell::platform {

namespace {

// write may take fewer bytes than asked, so it is called until all the data is in. EINTR repeats
// the call, and a write that takes nothing returns 29 instead of looping forever.
std::uint32_t WriteAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrnoToWin32(errno);
        }
        if (n == 0)
            return kWinWriteFault;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The folder that is flushed after the rename: "a/b" gives "a", "/x" gives "/", and "x" gives ".".
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::uint32_t WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode)
{
    if (path.empty() || path.back() == '/')
        return kWinInvalidParameter;
    // mkostemp fills in the six X's in place and needs a writable, NUL-terminated buffer, so the
    // path is copied. For example, "cfg.ini" gives "cfg.ini.tmp.XXXXXX", in the target's own
    // folder.
    std::vector<char> temp(path.begin(), path.end());
    const std::string_view suffix = ".tmp.XXXXXX";
    temp.insert(temp.end(), suffix.begin(), suffix.end());
    temp.push_back('\0');
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return ErrnoToWin32(errno, TErrnoContext::kCreateFile);
    // The mode is set before any data is written, so the file never holds the new data under
    // mkostemp's own mode.
    std::uint32_t status = fchmod(fd, mode) == 0 ? 0 : ErrnoToWin32(errno);
    if (status == 0)
        status = WriteAll(fd, data);
    if (status == 0 && fsync(fd) != 0)
        status = ErrnoToWin32(errno);
    // close runs even after an earlier failure so the descriptor is never leaked; its error only
    // counts when nothing had failed before.
    if (close(fd) != 0 && status == 0)
        status = ErrnoToWin32(errno);
    if (status == 0 && rename(temp.data(), path.c_str()) != 0)
        status = ErrnoToWin32(errno);
    if (status != 0) {
        unlink(temp.data());
        return status;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening or flushing the folder may fail without effect on the result, because the file is
    // already in place; the call still returns 0.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

std::uint32_t ReadWholeFile(const std::string& path, std::string& data, std::size_t maxSize)
{
    // O_NONBLOCK keeps open from waiting on a FIFO, which the S_ISREG check then refuses with 5.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ErrnoToWin32(errno, TErrnoContext::kOpenExisting);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kWinAccessDenied;
    }
    std::string result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const std::uint32_t status = ErrnoToWin32(errno);
            close(fd);
            // An errno without a closer Win32 number becomes 5, as the header promises for an
            // unreadable file.
            return status == kWinGenFailure ? kWinAccessDenied : status;
        }
        if (n == 0)
            break;
        // The limit is checked before appending, so memory never grows past maxSize, and a file of
        // exactly maxSize bytes is accepted.
        if (result.size() + static_cast<std::size_t>(n) > maxSize) {
            close(fd);
            return kWinNotEnoughMemory;
        }
        result.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // data is replaced only on success; every failure leaves it as it was.
    data = std::move(result);
    return 0;
}

bool CreateFolderTree(const std::string& path, mode_t mode)
{
    if (path.empty() || path[0] != '/')
        return false;
    struct stat st {};
    // A path that already exists ends the work: true for a folder, false for anything else.
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        const std::string level = path.substr(0, next);
        // next > pos skips the empty levels of doubled or trailing slashes; "/a//b/" makes "/a",
        // then "/a//b". EEXIST lets existing levels pass.
        if (next > pos && mkdir(level.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    // A level that passed on EEXIST may not be a folder, so the final stat decides the result.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace tarvell::platform
