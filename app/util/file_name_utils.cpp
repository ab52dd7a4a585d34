#include "app/util/file_name_utils.h"

#include <sys/stat.h>

#include <array>
#include <cwctype>

#include "core/util/path_utils.h"
#include "core/util/text_utils.h"
#include "localisation/tables/product_table.h"

namespace apputil {

namespace {

constexpr std::array<wchar_t, 9> kReservedChars = {L'<', L'>', L':', L'"', L'/', L'\\', L'|', L'?', L'*'};

bool IsReservedChar(wchar_t c)
{
    if (c < 0x20 || c == 0x7F)
        return true;
    for (wchar_t r : kReservedChars) {
        if (c == r)
            return true;
    }
    return false;
}

std::size_t Utf8Length(wchar_t c)
{
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x80)
        return 1;
    if (cp < 0x800)
        return 2;
    if (cp < 0x10000 || cp > 0x10FFFF)
        return 3; // lone surrogates and invalid values are written as U+FFFD
    return 4;
}

std::size_t Utf8Length(std::wstring_view text)
{
    std::size_t bytes = 0;
    for (wchar_t c : text)
        bytes += Utf8Length(c);
    return bytes;
}

// Cuts the text to at most `bytes` bytes of UTF-8, between characters.
void CutToBytes(std::wstring& text, std::size_t bytes)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        used += Utf8Length(text[i]);
        if (used > bytes) {
            text.resize(i);
            return;
        }
    }
}

std::wstring_view WithoutLeadingDots(std::wstring_view extension)
{
    while (!extension.empty() && extension.front() == L'.')
        extension.remove_prefix(1);
    return extension;
}

} // namespace

wchar_t GetReservedFileNameChar(int index)
{
    if (index < 0 || index >= static_cast<int>(kReservedChars.size()))
        return 0;
    return kReservedChars[static_cast<std::size_t>(index)];
}

bool IsReservedDeviceName(std::wstring_view name)
{
    std::wstring upper(name);
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL")
        return true;
    return upper.size() == 4 && (upper.compare(0, 3, L"COM") == 0 || upper.compare(0, 3, L"LPT") == 0) &&
           upper[3] >= L'1' && upper[3] <= L'9';
}

std::wstring MakeDefaultFileTitle(const std::tm& t)
{
    return L"video_" + std::to_wstring(t.tm_year + 1900) + L"_" + std::to_wstring(t.tm_mon + 1) + L"_" +
           std::to_wstring(t.tm_mday) + L"_" + std::to_wstring(t.tm_hour) + L"-" + std::to_wstring(t.tm_min) +
           L"-" + std::to_wstring(t.tm_sec);
}

std::wstring MakeDefaultFileTitle()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return MakeDefaultFileTitle(local);
}

bool MakeSafeFilePath(std::wstring_view folder, std::wstring_view title, std::wstring_view extension,
                      std::wstring_view replacement, std::wstring& path)
{
    std::wstring_view word = replacement;
    for (wchar_t c : replacement) {
        if (IsReservedChar(c)) {
            word = L"_";
            break;
        }
    }
    std::wstring name;
    name.reserve(title.size());
    for (wchar_t c : title) {
        if (IsReservedChar(c))
            name += word;
        else
            name += c;
    }
    tarvell::util::TrimString(name);

    extension = WithoutLeadingDots(extension);
    const std::size_t extensionBytes = extension.empty() ? 0 : Utf8Length(extension) + 1;
    if (extensionBytes + kUniqueSuffixRoom >= kMaxFileNameBytes)
        return false;
    CutToBytes(name, kMaxFileNameBytes - kUniqueSuffixRoom - extensionBytes);
    tarvell::util::TrimString(name);
    if (name.empty() || IsReservedDeviceName(name))
        name = MakeDefaultFileTitle();

    std::wstring result = tarvell::util::MakeFilePath(folder, name, extension);
    if (Utf8Length(result) + kUniqueSuffixRoom > kMaxPathBytes)
        return false;
    path = std::move(result);
    return true;
}

bool AppendToFileName(std::wstring& path, std::wstring_view suffix)
{
    if (suffix.empty())
        return true;
    std::wstring directory, name, extension;
    if (path.empty() || !tarvell::util::SplitPath(path, directory, name, extension))
        return false;
    if (name.empty() && extension.empty())
        return false;
    name += suffix;
    std::wstring result = directory + name;
    if (!extension.empty() || path.back() == L'.')
        result += L"." + extension;
    if (Utf8Length(name) + (extension.empty() ? 0 : Utf8Length(extension) + 1) > kMaxFileNameBytes ||
        Utf8Length(result) > kMaxPathBytes)
        return false;
    path = std::move(result);
    return true;
}

bool DirectoryExists(std::wstring_view path)
{
    if (path.empty())
        return false;
    struct stat st {};
    return stat(tarvell::util::WideToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void GetProductAppDataDir(std::int32_t productId, std::wstring& path)
{
    path = GetAppDataDir(0, productId);
}

void GetProductAppDataDir(std::wstring& path)
{
    GetProductAppDataDir(g_CurrentProductId, path);
}

} // namespace apputil
