/*
 * Converts between wide strings and UTF-8: encoding writes one to four bytes per code point, while
 * decoding reads a well-formed sequence as one code point and any other byte as the code point of
 * equal value.
 */
#include "platform/text/utf8.h"

namespace tarvell::platform {

namespace {

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    // U+00E9 takes the two-byte branch: 0xC0|0x03 and 0x80|0x29 give C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string EncodeUtf8(std::wstring_view w)
{
    std::string out;
    out.reserve(w.size());
    for (wchar_t c : w)
        AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring DecodeUtf8(std::string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes; C0, C1 and stray continuation bytes
        // get none, so they fall back below.
        int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
        char32_t c = b;
        bool ok = b < 0x80 || extra > 0;
        if (extra > 0) {
            // The mask keeps the lead's payload bits: "E2 82 AC" builds 0x2, 0x82, then 0x20AC.
            c = b & (0x3F >> extra);
            for (int k = 1; ok && k <= extra; ++k) {
                if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                    ok = false;
                else
                    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            }
            // Refuses overlong three- and four-byte forms, values above U+10FFFF and surrogates;
            // leads from C2 already rule out overlong two-byte forms.
            if (ok && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                       (c >= 0xD800 && c <= 0xDFFF)))
                ok = false;
        }
        if (ok) {
            out += static_cast<wchar_t>(c);
            i += static_cast<std::size_t>(extra) + 1;
        } else {
            // Only the lead is taken here, and the bytes after it are read again on their own, so
            // a cut "E2 82" gives U+00E2 U+0082.
            out += static_cast<wchar_t>(b);
            ++i;
        }
    }
    return out;
}

} // namespace tarvell::platform
