/*
 * Finds or creates an output file under a name that does not exist yet, trying the bare name first
 * and then suffixed names in order. Existence checks go through std::filesystem on the UTF-8 form
 * of the path. Creation uses open with O_CREAT|O_EXCL, so taking a name is a single atomic step,
 * and open errors are turned into Win32-numbered codes.
 */
#include "app/main/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "app/util/file_name_utils.h"
#include "core/util/text_utils.h"

namespace mainfile {
namespace {

bool Exists(const std::wstring& path)
{
    std::error_code ec;
    // The error_code overload returns false on failure, so a path that cannot be checked counts as
    // free.
    return std::filesystem::exists(std::filesystem::path(tarvell::util::WideToUtf8(path)), ec);
}

std::uint32_t MapErrno(int error)
{
    switch (error) {
    case EEXIST: return 183;
    case ENOENT: return 3;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOSPC: return 112;
    case ENAMETOOLONG: return 206;
    default: return 87;
    }
}

// base with "_<n>" before its extension; false when it cannot be made.
bool Candidate(const std::wstring& base, int n, std::wstring& candidate)
{
    candidate = base;
    if (n == 0)
        return true;
    return apputil::AppendToFileName(candidate, L"_" + std::to_wstring(n)) && candidate != base;
}

} // namespace

bool FindFreeFileName(std::wstring& path)
{
    std::wstring candidate;
    for (int i = 0; i <= kMaxSuffix; ++i) {
        if (!Candidate(path, i, candidate))
            return false;
        if (!Exists(candidate)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

std::uint32_t CreateFileExclusive(std::wstring& path)
{
    std::wstring candidate;
    for (int i = 0; i <= kMaxSuffix; ++i) {
        if (!Candidate(path, i, candidate))
            return 183;
        const std::string narrow = tarvell::util::WideToUtf8(candidate);
        // O_EXCL makes open fail with EEXIST when the name is taken, which moves on to the next
        // suffix; any other error ends the search at once. Example: if a.mp4 is taken, a_1.mp4 is
        // tried next.
        const int fd = ::open(narrow.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return MapErrno(errno);
    }
    return 183;
}

} // namespace mainfile
