/*
 * Converts between UTF-8 and wide text, fills "{#}" markers, and trims, splits, compares and tests
 * texts. FormatValues serves the three FormatPlaceholders overloads, and TrimWith serves both
 * TrimString forms with a space test for each width. AppendUtf8 encodes each character for
 * WideToMultiByte, and ToUpperChar gives the case folding of ContainsNoCase and CompareNoCase. The
 * only shared state is the case-mapping locale made on first use.
 */
#include "core/util/text_utils.h"

#include <wctype.h>
#include <cwctype>
#include <locale.h>

namespace tarvell::util {

namespace {

constexpr std::wstring_view kPlaceholder = L"{#}";
constexpr wchar_t kReplacementChar = 0xFFFD;

// Walks the text once, and each value takes the next marker after the previous one, so text put in
// from a value is never searched. With "a{#}b" and two values, the second search finds nothing,
// the second value goes unused and "b" is appended as the tail.
std::wstring FormatValues(std::wstring_view text, const std::wstring_view* values, std::size_t count)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t found = text.find(kPlaceholder, pos);
        if (found == std::wstring_view::npos)
            break;
        out.append(text.substr(pos, found - pos));
        out.append(values[i]);
        pos = found + kPlaceholder.size();
    }
    out.append(text.substr(pos));
    return out;
}

// A fixed UTF-8 locale, so case mapping does not depend on what the process
// set with setlocale. C.UTF-8 is built into glibc; without it only ASCII maps.
locale_t CaseLocale()
{
    // Made once, on first use, by static initialisation and never freed, so the handle stays valid
    // for the process. It is null when the locale is missing.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

wchar_t ToUpperChar(wchar_t c)
{
    // ASCII is mapped by arithmetic without the locale: 'a' (0x61) less 0x20 gives 'A'.
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
    const locale_t loc = CaseLocale();
    if (loc == static_cast<locale_t>(nullptr))
        return c;
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc));
}

bool IsNarrowSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsWideSpace(wchar_t c)
{
    // A fixed table, so the answer does not depend on any locale.
    switch (static_cast<std::uint32_t>(c)) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return false;
    }
}

template <typename S, typename Pred>
void TrimWith(S& text, Pred isSpace)
{
    std::size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && isSpace(text[begin]))
        ++begin;
    // The end is cut first so that `begin`, counted from the front, still points at the same
    // character. For "  ab " end is 4 and begin is 2, giving "ab". An all-space text has begin
    // equal to end and becomes empty.
    text.erase(end);
    text.erase(0, begin);
}

// Writes one code point as 1 to 4 bytes chosen by its range. U+00E9 is below 0x800, so it gives
// 0xC3 (0xC0|0x03) and 0xA9 (0x80|0x29).
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::wstring FormatPlaceholders(std::wstring_view text, std::wstring_view v1)
{
    const std::wstring_view values[] = {v1};
    return FormatValues(text, values, 1);
}

std::wstring FormatPlaceholders(std::wstring_view text, std::wstring_view v1, std::wstring_view v2)
{
    const std::wstring_view values[] = {v1, v2};
    return FormatValues(text, values, 2);
}

std::wstring FormatPlaceholders(std::wstring_view text, std::wstring_view v1, std::wstring_view v2,
                                std::wstring_view v3)
{
    const std::wstring_view values[] = {v1, v2, v3};
    return FormatValues(text, values, 3);
}

std::wstring Utf8ToWide(const char* text)
{
    if (text == nullptr)
        return {};
    return Utf8ToWide(std::string_view(text));
}

std::wstring Utf8ToWide(std::string_view text)
{
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);

    std::wstring out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        // Lead byte: number of continuation bytes and the allowed range of
        // the first one (this rules out overlong forms, surrogates and
        // values above U+10FFFF).
        std::size_t need = 0;
        // These bounds hold for the first continuation byte only; later ones take 0x80 to 0xBF. E0
        // with lo 0xA0 rejects E0 80 80, ED with hi 0x9F rejects surrogates, F0 with lo 0x90
        // rejects short four-byte forms, and F4 with hi 0x8F stops above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        std::uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1; cp = b & 0x1F;
        } else if (b == 0xE0) {
            need = 2; cp = b & 0x0F; lo = 0xA0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            need = 2; cp = b & 0x0F;
        } else if (b == 0xED) {
            need = 2; cp = b & 0x0F; hi = 0x9F;
        } else if (b == 0xF0) {
            need = 3; cp = b & 0x07; lo = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            need = 3; cp = b & 0x07;
        } else if (b == 0xF4) {
            need = 3; cp = b & 0x07; hi = 0x8F;
        } else {
            // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each gives one
            // replacement.
            out.push_back(kReplacementChar);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        // For E2 82 41, 0x82 passes and 0x41 fails with j on it, so one U+FFFD is written and 'A'
        // is decoded next.
        for (std::size_t k = 0; k < need; ++k, ++j) {
            const unsigned char lower = (k == 0) ? lo : 0x80;
            const unsigned char upper = (k == 0) ? hi : 0xBF;
            if (j >= n || byte(j) < lower || byte(j) > upper) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (byte(j) & 0x3F);
        }
        // A broken sequence is one replacement; the byte that broke it is
        // looked at again as a possible lead byte.
        out.push_back(ok ? static_cast<wchar_t>(cp) : kReplacementChar);
        i = j;
    }
    return out;
}

std::string WideToMultiByte(std::wstring_view text, std::uint32_t codePage)
{
    // The ANSI page here is UTF-8, so both accepted pages take the same encoding below.
    if (codePage != kCodePageAnsi && codePage != kCodePageUtf8)
        return {};
    const std::size_t zero = text.find(L'\0');
    if (zero != std::wstring_view::npos)
        text = text.substr(0, zero);
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        std::uint32_t cp = static_cast<std::uint32_t>(c);
        // Surrogate halves and values past U+10FFFF have no UTF-8 form, so each becomes the three
        // bytes of U+FFFD.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = kReplacementChar;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    return WideToMultiByte(text, kCodePageUtf8);
}

void TrimString(std::string& text)
{
    TrimWith(text, IsNarrowSpace);
}

void TrimString(std::wstring& text)
{
    TrimWith(text, IsWideSpace);
}

bool ContainsNoCase(std::wstring_view text, std::wstring_view what)
{
    // Zero-terminated texts: nothing after a zero character counts.
    text = text.substr(0, text.find(L'\0'));
    what = what.substr(0, what.find(L'\0'));
    if (text.empty() || what.empty() || what.size() > text.size())
        return false;
    // Tries every start and compares character by character through ToUpperChar, with no copy
    // made.
    for (std::size_t start = 0; start + what.size() <= text.size(); ++start) {
        std::size_t k = 0;
        while (k < what.size() && ToUpperChar(text[start + k]) == ToUpperChar(what[k]))
            ++k;
        if (k == what.size())
            return true;
    }
    return false;
}

bool EqualsAt(std::wstring_view text, std::size_t index, std::wstring_view what)
{
    if (text.empty() || what.empty())
        return false;
    // The index test comes first so the subtraction cannot wrap.
    if (index > text.size() || text.size() - index < what.size())
        return false;
    return text.compare(index, what.size(), what) == 0;
}

int CompareNoCase(std::wstring_view a, std::wstring_view b)
{
    // Length decides before any character: "Zz" against "aaa" gives -1.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const wchar_t ua = ToUpperChar(a[i]);
        const wchar_t ub = ToUpperChar(b[i]);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return 0;
}

void SplitString(std::wstring_view text, std::wstring_view delimiter, std::vector<std::wstring>& pieces)
{
    pieces.clear();
    if (text.empty())
        return;
    if (delimiter.empty() || delimiter.size() > text.size()) {
        pieces.emplace_back(text);
        return;
    }
    std::size_t pos = 0;
    // For "a,,b" and ",", the pieces are "a" and "b", because found > pos skips the empty piece.
    // pos passes text.size() only after the last find, which ends the loop.
    while (pos <= text.size()) {
        std::size_t found = text.find(delimiter, pos);
        if (found == std::wstring_view::npos)
            found = text.size();
        if (found > pos)
            pieces.emplace_back(text.substr(pos, found - pos));
        pos = found + delimiter.size();
    }
}

bool IsIntegerText(const wchar_t* text)
{
    if (text == nullptr)
        return false;
    return IsIntegerText(std::wstring_view(text));
}

bool IsIntegerText(std::wstring_view text)
{
    // A sign is accepted once and only before any digit, so "+-1" and "1-" fail, and an empty text
    // gives false.
    bool digit = false;
    bool sign = false;
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            digit = true;
        } else if (c == L'+' || c == L'-') {
            if (sign || digit)
                return false;
            sign = true;
        } else {
            return false;
        }
    }
    // A lone sign is not a number.
    return digit;
}

} // namespace tarvell::util
