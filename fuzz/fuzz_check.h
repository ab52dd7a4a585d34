#pragma once
// Shared by the fuzz targets: an invariant that does not hold stops the run
// with a message, so the fuzzer records the input as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "invariant failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Every character is a Unicode scalar value.
inline bool IsScalarText(std::wstring_view text)
{
    for (wchar_t c : text) {
        const auto v = static_cast<std::uint32_t>(c);
        if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
            return false;
    }
    return true;
}

inline bool HasDoubleBlank(std::wstring_view text) { return text.find(L"  ") != std::wstring_view::npos; }

inline bool IsBlankChar(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

inline bool IsTrimmed(std::wstring_view text)
{
    return text.empty() || (!IsBlankChar(text.front()) && !IsBlankChar(text.back()));
}

inline bool IsControl(wchar_t c)
{
    const auto v = static_cast<std::uint32_t>(c);
    return v < 0x20 || (v >= 0x7F && v <= 0x9F);
}

// A text that may become a file name: no reserved or control character, no
// NUL, no double blank, trimmed.
inline bool IsFileNameText(std::wstring_view text)
{
    for (wchar_t c : text) {
        if (IsControl(c) || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
            return false;
    }
    return !HasDoubleBlank(text) && IsTrimmed(text) && IsScalarText(text);
}

} // namespace fuzz
