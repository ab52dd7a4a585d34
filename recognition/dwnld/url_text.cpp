/*
 * Reads pieces of URL text: hex digits and short hex numbers, a query parameter's raw value, and
 * percent escapes. PercentDecodeOnce converts every run of escaped bytes as UTF-8,
 * PercentDecodeAddressOnce converts only the bytes that form valid UTF-8 sequences and keeps the
 * others as their original escapes, and PercentDecode repeats the first to undo nested escaping.
 */
#include "recognition/dwnld/url_text.h"

#include <string_view>

#include "core/util/text_utils.h"

namespace tarvell::dwnld {

bool HexDigitValue(wchar_t ch, std::uint8_t& value)
{
    // value is written only on success; any character outside 0-9, A-F and a-f gives false.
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
    // first and last are inclusive, so at most four digits fit in 16 bits: "x1F2" with 1 and 3
    // gives 0x1F2, that is 498; value stays untouched on any failure.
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
        // A name counts only right after '?' or '&' and must be followed by '=': in "?id=5&x=1",
        // "id" gives "5", while "i" passes over "?id" because 'd' is not '='.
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
        // The value runs to the next '&' or the end, is not decoded and may be empty; only the
        // first match is returned.
        value = text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
        return true;
    }
    return false;
}

void AppendUtf8Bytes(const std::string& bytes, std::wstring& out)
{
    out += tarvell::util::Utf8ToWide(std::string_view(bytes));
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
        // An escape needs both hex digits inside the text, and "%00" is kept as it is because byte
        // zero is excluded.
        if (text[i] == L'%' && i + 2 < n && HexDigitValue(text[i + 1], hi) &&
            HexDigitValue(text[i + 2], lo) && (hi | lo) != 0) {
            // Bytes are buffered so a multi-byte sequence such as "%C3%A9" is converted as one
            // UTF-8 unit into one character.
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
    // true when at least one escape was decoded, e.g. "a%20b" gives "a b".
    return any;
}

namespace {

// Length of the valid UTF-8 sequence at the start of bytes, 0 when invalid:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t ValidUtf8Length(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char b0 = at(0);
    if (b0 < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    // Lead bytes C0, C1, F5 and above and continuation bytes used as lead fall to the final branch
    // and are refused.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

bool PercentDecodeAddressOnce(const std::wstring& text, std::wstring& decoded)
{
    decoded.clear();
    decoded.reserve(text.size());
    bool any = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::string bytes;
    while (i < n) {
        // A run of encoded bytes; each came from the three characters at
        // runStart + 3 * k.
        const std::size_t runStart = i;
        bytes.clear();
        std::uint8_t hi = 0, lo = 0;
        while (i + 2 < n && text[i] == L'%' && HexDigitValue(text[i + 1], hi) && HexDigitValue(text[i + 2], lo) &&
               (hi | lo) != 0) {
            bytes.push_back(static_cast<char>((hi << 4) | lo));
            i += 3;
        }
        if (bytes.empty()) {
            decoded.push_back(text[i]);
            ++i;
            continue;
        }
        std::size_t k = 0;
        while (k < bytes.size()) {
            const std::string_view rest(bytes.data() + k, bytes.size() - k);
            const std::size_t length = ValidUtf8Length(rest);
            if (length == 0) {
                // An invalid byte is copied back as its own three characters and the next byte is
                // tried as a lead: "%E9%41" gives "%E9A", since E9 needs three bytes and the run
                // holds two.
                decoded.append(text, runStart + 3 * k, 3);
                ++k;
                continue;
            }
            decoded += tarvell::util::Utf8ToWide(rest.substr(0, length));
            any = true;
            k += length;
        }
    }
    // true only when some escape was decoded; a text whose escapes are all invalid, such as "%FF",
    // comes back unchanged with false.
    return any;
}

bool PercentDecode(const std::wstring& text, int passes, std::wstring& decoded)
{
    // decoded is left untouched for zero or negative passes.
    if (passes <= 0)
        return false;
    if (passes == 1)
        return PercentDecodeOnce(text, decoded);
    std::wstring working = text;
    bool any = false;
    // Stops at the first pass that decodes nothing: "%2541" with three passes gives "%41", then
    // "A", and the third pass ends the loop with "A" and true.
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
