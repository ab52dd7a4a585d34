#include "platform/http/layer_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/http/http_api.h"
#include "platform/text/utf8.h"

namespace tarvell::platform::http::detail {

std::string ToUtf8(std::wstring_view w)
{
    return EncodeUtf8(w);
}

std::wstring FromUtf8(std::string_view s)
{
    return DecodeUtf8(s);
}

bool ToLatin1(std::string_view utf8, std::string& latin1)
{
    latin1.clear();
    for (const wchar_t c : DecodeUtf8(utf8)) {
        if (static_cast<std::uint32_t>(c) > 0xFF)
            return false;
        latin1 += static_cast<char>(c);
    }
    return true;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

std::string_view TrimView(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

namespace {

bool IsTokenChar(char32_t c)
{
    if (c >= 0x7F || c <= 0x20)
        return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", static_cast<int>(c)) == nullptr;
}

} // namespace

bool IsToken(std::wstring_view s)
{
    if (s.empty())
        return false;
    return std::all_of(s.begin(), s.end(), [](wchar_t c) { return IsTokenChar(static_cast<char32_t>(c)); });
}

bool HoldsLineEnd(std::wstring_view s)
{
    return std::any_of(s.begin(), s.end(), [](wchar_t c) { return c == L'\r' || c == L'\n' || c == L'\0'; });
}

bool HoldsControl(std::wstring_view s)
{
    return std::any_of(s.begin(), s.end(), [](wchar_t c) { return IsLoginControlCharacter(static_cast<char32_t>(c)); });
}

bool HoldsControl(std::string_view s)
{
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return IsLoginControlCharacter(static_cast<unsigned char>(c)); });
}

std::string EncodeTarget(std::string_view s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool IsSecureUrl(std::string_view url)
{
    return StartsWithNoCase(url, "https://");
}

} // namespace tarvell::platform::http::detail
