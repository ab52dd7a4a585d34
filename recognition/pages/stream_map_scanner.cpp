/*
 * Scans a page or answer text for the site's stream map and reads its parts. A CStreamMapScanner
 * finds the map's bounds with FindQueryMap or FindJsonMap. Either call also picks the
 * TStreamMapForm that fixes where entries and fields end. ForEachEntry splits those bounds into
 * entries, and FindFieldValue with ReadValue pulls raw field values out of one entry. The free
 * helpers do case-folded matching, number reading and percent-decoding for the parsers that own
 * the scanner, and the scanning loops ask the owner's stop flag and return false once it is set.
 */
#include "recognition/pages/stream_map_scanner.h"

#include <climits>
#include <cwctype>

#include "recognition/dwnld/url_text.h"

namespace tarvell::dwnld::youtube {

namespace {

// Folds only ASCII A-Z; any other character, including non-ASCII capitals, compares exactly.
wchar_t FoldAZ(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Kept in lower case because MatchAt folds both sides, so "%3D" matches as well.
const TTextList kEqualsForms = {L"=", L"%3d", L"\\u003d"};

} // namespace

bool GetFrameSizeByItag(int itag, int& width, int& height)
{
    // The locals leave width and height unchanged when the switch reaches default. Example: itag
    // 22 gives 1280 x 720, while itag 99 returns false.
    int w = 0, h = 0;
    switch (itag) {
    case 5: case 83: w = 320; h = 240; break;
    case 6: case 18: case 100: w = 480; h = 360; break;
    case 13: case 17: w = 176; h = 144; break;
    case 22: case 45: case 84: case 102: w = 1280; h = 720; break;
    case 34: case 36: case 43: w = 640; h = 360; break;
    case 35: case 44: case 101: w = 854; h = 480; break;
    case 37: case 46: w = 1920; h = 1080; break;
    case 38: w = 4096; h = 3072; break;
    case 85: w = 960; h = 520; break;
    default: return false;
    }
    width = w;
    height = h;
    return true;
}

bool MatchAt(std::wstring_view text, std::size_t pos, std::size_t end, std::wstring_view token)
{
    // An end past the text is clamped, so a token is never read beyond the view.
    if (end > text.size())
        end = text.size();
    // Rejects a token that would cross end; an empty token matches at any pos up to end.
    if (pos > end || end - pos < token.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (FoldAZ(text[pos + i]) != FoldAZ(token[i]))
            return false;
    }
    return true;
}

std::size_t MatchList(std::wstring_view text, std::size_t pos, std::size_t end, const TTextList& list)
{
    // List order decides: the first text that matches wins. A zero-length result cannot be told
    // apart from no match.
    for (const auto& token : list)
        if (MatchAt(text, pos, end, token))
            return token.size();
    return 0;
}

std::size_t EqualsFormAt(std::wstring_view text, std::size_t pos, std::size_t end)
{
    return MatchList(text, pos, end, kEqualsForms);
}

int ReadDecimal(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Accumulation saturates at INT_MAX + 1, so long long never overflows on a long run of digits.
    // That one extra lets "-2147483648" land exactly on INT_MIN, while "99999999999" ends as
    // INT_MAX. "  -12x" gives -12, and "+" or "" give 0.
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::wstring DecodeValue(const std::wstring& raw, int passes, TPlus plus)
{
    std::wstring work = raw;
    for (int pass = 0; pass < passes; ++pass) {
        // The '+' swap runs before decoding within its pass, so a '+' that decoding produces
        // survives that pass. With EveryPass and 2 passes, "a%2Bb" becomes "a+b" in pass 0 and "a
        // b" in pass 1; with FirstPass it stays "a+b".
        if (plus == TPlus::EveryPass || (plus == TPlus::FirstPass && pass == 0))
            for (auto& ch : work)
                if (ch == L'+')
                    ch = L' ';
        std::wstring out;
        // A false return ends the loop, and work keeps the text of the last pass that decoded.
        if (!tarvell::dwnld::PercentDecodeOnce(work, out))
            break;
        work.swap(out);
    }
    return work;
}

std::wstring DecodeAddress(const std::wstring& raw, int passes)
{
    std::wstring work = raw;
    for (int pass = 0; pass < passes; ++pass) {
        std::wstring out;
        // The same loop as DecodeValue, without any '+' handling; a false return stops further
        // passes.
        if (!tarvell::dwnld::PercentDecodeAddressOnce(work, out))
            break;
        work.swap(out);
    }
    return work;
}

// Entry ends are tried in the listed order, and only "}" and a raw quote end the whole map. The
// field ends include the comma forms, so a field value also stops where an entry ends.
const TStreamMapForm& CStreamMapScanner::QueryForm()
{
    // A quote closes the attribute or script string the map stands in.
    static const TStreamMapForm form{
        {{L",", false}, {L"%2c", false}, {L"\\u002c", false}, {L"}", true}, {L"\"", true},
         {L"\\u0026amp;", false}},
        {L"&", L"%26", L",", L"%2c", L"\\u002c"},
    };
    return form;
}

const TStreamMapForm& CStreamMapScanner::JsonForm()
{
    // The closing quote of the string bounds the map; a quote inside it is
    // escaped and only ends an entry.
    static const TStreamMapForm form{
        {{L",", false}, {L"\\u002c", false}, {L"}", true}, {L"\"", false}},
        {L"&", L"\\u0026", L",", L"%2c", L"\\u002c"},
    };
    return form;
}

bool CStreamMapScanner::FindQueryMap(TQueryContext context, TStreamMap& map) const
{
    static constexpr std::wstring_view kKey = L"fmt_stream_map=";
    const std::size_t n = m_text.size();
    for (std::size_t p = 0; p < n; ++p) {
        if (IsStopped())
            return false;
        if (!MatchAt(m_text, p, n, kKey))
            continue;
        map.begin = p + kKey.size();
        map.end = n;
        // In an answer, the first raw '&' after the key ends the map. In a page, the map runs to
        // the end of the text, and only entry ends such as "}" or a quote stop it.
        if (context == TQueryContext::Answer) {
            const std::size_t amp = m_text.find(L'&', map.begin);
            if (amp != std::wstring_view::npos)
                map.end = amp;
        }
        map.form = &QueryForm();
        return true;
    }
    return false;
}

bool CStreamMapScanner::FindJsonMap(TStreamMap& map) const
{
    static constexpr std::wstring_view kKey = L"fmt_stream_map\":";
    const std::size_t n = m_text.size();
    std::size_t p = 0;
    while (p < n) {
        if (IsStopped())
            return false;
        if (!MatchAt(m_text, p, n, kKey)) {
            ++p;
            continue;
        }
        std::size_t q = p + kKey.size();
        // White space between the colon and the value is skipped. A value that is not a string,
        // such as null, makes the search resume one character past it.
        while (q < n && std::iswspace(static_cast<wint_t>(m_text[q])))
            ++q;
        if (q >= n)
            return false;
        if (m_text[q] != L'"') {
            p = q + 1;
            continue;
        }
        map.begin = q + 1;
        std::size_t end = map.begin;
        // A backslash skips the character after it, so an escaped quote stays inside the map. A
        // trailing backslash can step end one past n, which the next line clamps. An unterminated
        // string runs to the end of the text.
        while (end < n && m_text[end] != L'"')
            end += m_text[end] == L'\\' ? 2 : 1;
        map.end = end > n ? n : end;
        map.form = &JsonForm();
        return true;
    }
    return false;
}

const TStreamMapEnd* CStreamMapScanner::EntryEndAt(const TStreamMapForm& form, std::size_t pos,
                                                   std::size_t end) const
{
    // Returns the first matching end in the form's order; the pointer refers into the static form.
    for (const TStreamMapEnd& entryEnd : form.entryEnds)
        if (MatchAt(m_text, pos, end, entryEnd.text))
            return &entryEnd;
    return nullptr;
}

bool CStreamMapScanner::ReadValue(std::size_t from, std::size_t end, const TTextList& ends,
                                  std::wstring& value) const
{
    // Cleared first, so a stopped or empty read leaves an empty value.
    value.clear();
    for (std::size_t p = from; p < end; ++p) {
        if (IsStopped())
            return false;
        if (MatchList(m_text, p, end, ends) != 0)
            break;
        value.push_back(m_text[p]);
    }
    // Checked again after the loop, so a stop that arrives after the last character also yields
    // false.
    return !IsStopped();
}

bool CStreamMapScanner::FindFieldValue(const TStreamMap& map, std::size_t from, std::size_t end,
                                       std::wstring_view key, std::wstring& value, std::size_t* keyAt) const
{
    // A key counts only where a field begins: the same name inside the
    // singly encoded address, such as "itag%3D22" or "sig%3D...", is part of
    // the address.
    const TTextList& fieldEnds = map.form->fieldEnds;
    // fieldStart is true at from and right after a field end, and false after any other character.
    // In "u=aitag=5", the "itag" at index 3 is skipped because the 'a' before it was an ordinary
    // character.
    bool fieldStart = true;
    std::size_t p = from;
    while (p < end) {
        if (IsStopped())
            return false;
        // A key with no equals form after it does not end the search; the loop goes on past it.
        if (fieldStart && MatchAt(m_text, p, end, key)) {
            const std::size_t eq = EqualsFormAt(m_text, p + key.size(), end);
            if (eq != 0) {
                if (keyAt != nullptr)
                    *keyAt = p;
                // The value runs to the next field end. keyAt is written only on this success
                // path.
                return ReadValue(p + key.size() + eq, end, fieldEnds, value);
            }
        }
        const std::size_t fieldEnd = MatchList(m_text, p, end, fieldEnds);
        if (fieldEnd != 0) {
            p += fieldEnd;
            fieldStart = true;
        } else {
            ++p;
            fieldStart = false;
        }
    }
    return false;
}

} // namespace tarvell::dwnld::youtube
