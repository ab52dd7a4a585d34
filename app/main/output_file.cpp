#include "app/main/output_file.h"

#include <cerrno>
#include <cwctype>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/util/path_utils.h"
#include "core/util/text_utils.h"

namespace mainfile {
namespace {

constexpr std::wstring_view kReserved = L"<>:\"/\\|?*";

bool IsDeviceName(const std::wstring& name)
{
    static const std::array<const wchar_t*, 22> devices = {
        L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7",
        L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
    for (const wchar_t* device : devices) {
        if (tarvell::util::CompareNoCase(name, device) == 0)
            return true;
    }
    return false;
}

bool Exists(const std::wstring& path)
{
    std::error_code ec;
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

} // namespace

bool MakeSafeFilePath(const std::wstring& folder, const std::wstring& title, const std::wstring& extension,
                      const std::wstring& replacement, std::wstring& path)
{
    if (title.empty() || IsDeviceName(title))
        return false;
    std::wstring word = replacement;
    if (word.find_first_of(kReserved) != std::wstring::npos)
        word = L"_";
    std::wstring name;
    for (wchar_t c : title) {
        if (kReserved.find(c) != std::wstring_view::npos)
            name += word;
        else if (c >= 0 && c < 0x20)
            name += word; // control characters do not belong in a file name
        else
            name += c;
    }
    tarvell::util::TrimString(name);
    // A name of dots alone would name a folder.
    if (name.empty() || std::all_of(name.begin(), name.end(), [](wchar_t c) { return c == L'.'; }) ||
        IsDeviceName(name))
        return false;
    const std::wstring result = tarvell::util::MakeFilePath(folder, name, extension);
    if (result.size() >= static_cast<std::size_t>(kMaxPath))
        return false;
    path = result;
    return true;
}

bool AppendToFileName(std::wstring& path, const std::wstring& suffix)
{
    if (path.empty() || suffix.empty() || path.size() + suffix.size() >= static_cast<std::size_t>(kMaxPath))
        return true;
    std::wstring directory, name, extension;
    if (!tarvell::util::SplitPath(path, directory, name, extension))
        return false;
    name += suffix;
    path = directory + name + (extension.empty() ? std::wstring() : L"." + extension);
    return true;
}

bool FindFreeFileName(std::wstring& path)
{
    if (!Exists(path))
        return true;
    for (int i = 1; i <= kMaxSuffix; ++i) {
        std::wstring candidate = path;
        if (!AppendToFileName(candidate, L"_" + std::to_wstring(i)) || candidate == path)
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
    const std::wstring base = path;
    for (int i = 0; i <= kMaxSuffix; ++i) {
        std::wstring candidate = base;
        if (i > 0 && (!AppendToFileName(candidate, L"_" + std::to_wstring(i)) || candidate == base))
            return 183;
        const std::string narrow = tarvell::util::WideToUtf8(candidate);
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
