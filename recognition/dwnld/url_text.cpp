#include "recognition/dwnld/url_text.h"

namespace tarvell::dwnld {

namespace {
constexpr wchar_t kReplacement = 0xFFFD;
}

bool HexDigitValue(wchar_t ch, std::uint8_t& value)
{
    if (ch >= L'0' && ch <= L'9') {
        value = static_cast<std::uint8_t>(ch - L'0');
        return true;
    }
    if (ch >= L'A' && ch <= L'F') {
        value = static_cast<std::uint8_t>(ch - L'A' + 10);
        return true;
    }
    if (ch >= L'a' && ch <= L'f') {
        value = static_cast<std::uint8_t>(ch - L'a' + 10);
        return true;
    }
    return false;
}

bool ParseHexNumber(const std::wstring& text, std::size_t first, std::size_t last,
                    std::uint16_t& value)
{
    if (text.empty() || first >= text.size())
        return false;
    // A range reaching past the text is refused outright.
    if (last >= text.size() || last < first || last - first > 3)
        return false;
    std::uint16_t result = 0;
    for (std::size_t i = first; i <= last; ++i) {
        std::uint8_t digit = 0;
        if (!HexDigitValue(text[i], digit))
            return false;
        result = static_cast<std::uint16_t>((result << 4) | digit);
    }
    value = result;
    return true;
}

bool GetQueryParam(const std::wstring& text, const std::wstring& name, std::wstring& value)
{
    if (text.empty() || name.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'?' && text[i] != L'&')
            continue;
        const std::size_t nameAt = i + 1;
        if (text.compare(nameAt, name.size(), name) != 0)
            continue;
        const std::size_t eq = nameAt + name.size();
        if (eq >= text.size() || text[eq] != L'=')
            continue;
        const std::size_t begin = eq + 1;
        const std::size_t end = text.find(L'&', begin);
        value = text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
        return true;
    }
    return false;
}

void AppendUtf8Bytes(const std::string& bytes, std::wstring& out)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0; // no overlong forms
            if (b0 == 0xED)
                hi = 0x9F; // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;
            if (b0 == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        bool ok = true;
        while (got < need) {
            if (j >= n) {
                ok = false;
                break;
            }
            const unsigned char b = static_cast<unsigned char>(bytes[j]);
            const unsigned char l = got == 0 ? lo : 0x80;
            const unsigned char h = got == 0 ? hi : 0xBF;
            if (b < l || b > h) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
            ++j;
            ++got;
        }
        if (ok) {
            if constexpr (sizeof(wchar_t) >= 4) {
                out.push_back(static_cast<wchar_t>(cp));
            } else if (cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                out.push_back(static_cast<wchar_t>(0xD800 + (v >> 10)));
                out.push_back(static_cast<wchar_t>(0xDC00 + (v & 0x3FF)));
            } else {
                out.push_back(static_cast<wchar_t>(cp));
            }
        } else {
            // The valid start of a broken sequence counts as one bad part.
            out.push_back(kReplacement);
        }
        i = j;
    }
}

bool PercentDecodeOnce(const std::wstring& text, std::wstring& decoded)
{
    decoded.clear();
    decoded.reserve(text.size());
    std::string bytes; // consecutive encoded bytes, read as UTF-8 together
    bool any = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t hi = 0, lo = 0;
        if (text[i] == L'%' && i + 2 < n && HexDigitValue(text[i + 1], hi) &&
            HexDigitValue(text[i + 2], lo) && (hi | lo) != 0) {
            bytes.push_back(static_cast<char>((hi << 4) | lo));
            any = true;
            i += 3;
            continue;
        }
        if (!bytes.empty()) {
            AppendUtf8Bytes(bytes, decoded);
            bytes.clear();
        }
        decoded.push_back(text[i]);
        ++i;
    }
    if (!bytes.empty())
        AppendUtf8Bytes(bytes, decoded);
    return any;
}

bool PercentDecode(const std::wstring& text, int passes, std::wstring& decoded)
{
    if (passes <= 0)
        return false;
    if (passes == 1)
        return PercentDecodeOnce(text, decoded);
    std::wstring working = text;
    bool any = false;
    for (int pass = 0; pass < passes; ++pass) {
        std::wstring out;
        if (!PercentDecodeOnce(working, out))
            break;
        any = true;
        working.swap(out);
    }
    decoded = std::move(working);
    return any;
}

} // namespace tarvell::dwnld
