#include "core/util/path_utils.h"

#include <unistd.h>

#include <vector>

#include "core/util/text_utils.h"

namespace tarvell::util {

namespace {

constexpr wchar_t kSeparator = L'/';
constexpr std::size_t kMaxNamePart = 255;    // a file name or an extension
constexpr std::size_t kMaxDirectory = 4095;  // PATH_MAX less its terminator

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

} // namespace

void AppendPath(std::wstring& path, std::wstring_view part)
{
    std::size_t skip = 0;
    while (skip < part.size() && IsSeparator(part[skip]))
        ++skip;

    if (path.empty()) {
        // The first piece of a path: an absolute part keeps its root, or a
        // folder such as /home/x would turn into one below the working folder.
        if (skip > 0)
            path.push_back(kSeparator);
    } else {
        std::size_t end = path.size();
        while (end > 0 && IsSeparator(path[end - 1]))
            --end;
        if (end == path.size())
            path.push_back(kSeparator);
        else if (end == 0)
            path.erase(1);           // only separators: keep one
        else
            path.erase(end + 1);     // cut trailing separators to the first
    }
    path.append(part.substr(skip));
}

std::wstring CombinePath(std::wstring_view first, std::wstring_view second)
{
    std::wstring path;
    AppendPath(path, first);
    AppendPath(path, second);
    return path;
}

std::wstring MakeFilePath(std::wstring_view directory, std::wstring_view name, std::wstring_view extension)
{
    std::wstring path = CombinePath(directory, name);
    if (!extension.empty()) {
        std::size_t dots = 0;
        while (dots < extension.size() && extension[dots] == L'.')
            ++dots;
        path.push_back(L'.');
        path.append(extension.substr(dots));
    }
    return path;
}

bool SplitPath(std::wstring_view path, std::wstring& directory, std::wstring& name, std::wstring& extension)
{
    if (path.empty())
        return false;
    std::size_t nameStart = 0;
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            nameStart = i;
            break;
        }
    }
    const std::wstring_view dir = path.substr(0, nameStart);
    const std::wstring_view file = path.substr(nameStart);
    const std::size_t dot = file.rfind(L'.');
    const std::wstring_view base = dot == std::wstring_view::npos ? file : file.substr(0, dot);
    const std::wstring_view ext = dot == std::wstring_view::npos ? std::wstring_view() : file.substr(dot + 1);
    if (dir.size() > kMaxDirectory || base.size() > kMaxNamePart || ext.size() > kMaxNamePart)
        return false;
    directory.assign(dir);
    name.assign(base);
    extension.assign(ext);
    return true;
}

std::wstring GetPathDirectory(std::wstring_view path)
{
    std::wstring directory, name, extension;
    if (!SplitPath(path, directory, name, extension))
        return {};
    return directory;
}

std::wstring GetModulePath()
{
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A full buffer may mean a cut path: report nothing rather than a wrong one.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return {};
    return Utf8ToWide(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
}

std::wstring GetModuleDirectory()
{
    return GetPathDirectory(GetModulePath());
}

} // namespace tarvell::util
