/*
 * Tests text helpers: placeholder filling, UTF-8 conversion in both directions with replacement of
 * ill-formed input, trimming, case-insensitive comparison and search, exact matching at an index,
 * splitting and integer checks. Most tests are tables of an input paired with its expected output.
 * The UTF-8 cases follow the rule of one U+FFFD per maximal ill-formed subpart, and the wide cases
 * store code points above U+FFFF in a single wchar_t.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/text_utils.h"

using namespace tarvell::util;

TEST(FormatPlaceholders, FillsInOrderAndNeverRescansValues)
{
    // Each {#} is filled left to right with the next argument. Extra marks stay and extra
    // arguments are ignored. Inserted values are never rescanned, so an argument of "{#}" stays
    // literal and the second mark gets "z".
    EXPECT_EQ(FormatPlaceholders(L"a{#}b{#}c", L"x", L"y"), L"axbyc");
    EXPECT_EQ(FormatPlaceholders(L"a{#}b{#}c", L"x"), L"axb{#}c");
    EXPECT_EQ(FormatPlaceholders(L"no marks", L"x", L"y", L"z"), L"no marks");
    EXPECT_EQ(FormatPlaceholders(L"a{#}b{#}c", L"{#}", L"z"), L"a{#}bzc");
    EXPECT_EQ(FormatPlaceholders(L"{#}{#}{#}{#}", L"1", L"2", L"3"), L"123{#}");
    EXPECT_EQ(FormatPlaceholders(L"[{#}]", L""), L"[]");
    // An incomplete mark is not a placeholder and stays unchanged.
    EXPECT_EQ(FormatPlaceholders(L"{#", L"x"), L"{#");
    EXPECT_EQ(FormatPlaceholders(L"", L"x"), L"");
}

TEST(Utf8ToWide, DecodesWellFormedText)
{
    struct Case { const char* in; std::wstring out; } cases[] = {
        {"plain", L"plain"},
        {"caf\xC3\xA9", L"caf\u00E9"},
        {"\xE2\x82\xAC 5", L"\u20AC 5"},
        {"\xF0\x9F\x8E\xAC", std::wstring(1, static_cast<wchar_t>(0x1F3AC))},
        {"\xEF\xBF\xBF", L"\uFFFF"},
        {"\xF4\x8F\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
        {"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
    // A null pointer gives empty text, and decoding stops at the first zero byte even when the
    // string's length goes past it.
    EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
}

TEST(Utf8ToWide, ReplacesOnlyTheBadBytes)
{
    // One U+FFFD per maximal ill-formed subpart; the good text around stays.
    struct Case { const char* in; std::wstring out; } cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},
        {"a\x80\x80" "b", L"a\uFFFD\uFFFDb"},
        {"\xC3" "b", L"\uFFFDb"},                 // truncated two-byte form
        {"\xC0\xAF", L"\uFFFD\uFFFD"},            // overlong slash
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82" "x", L"\uFFFDx"},             // truncated, then ASCII
        {"x\xF0\x9F\x8E", L"x\uFFFD"},            // truncated at the end
        {"\xE2\x82\xC3\xA9", L"\uFFFD\u00E9"},    // a new lead byte ends the broken one
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
}

TEST(WideToMultiByte, EncodesUtf8AndRefusesUnknownCodePages)
{
    EXPECT_EQ(WideToUtf8(L"caf\u00E9 \u20AC"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x1F3AC))), "\xF0\x9F\x8E\xAC");
    // The ANSI code page also produces UTF-8 here. An unsupported code page such as 1251 yields
    // empty text rather than a guess.
    EXPECT_EQ(WideToMultiByte(L"caf\u00E9", kCodePageAnsi), "caf\xC3\xA9");
    EXPECT_EQ(WideToMultiByte(L"caf\u00E9", kCodePageUtf8), "caf\xC3\xA9");
    EXPECT_EQ(WideToMultiByte(L"text", 1251), "");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
    // Values that are no characters become U+FFFD instead of invalid bytes.
    std::wstring bad = L"a";
    // A lone surrogate and a value above U+10FFFF are each encoded as EF BF BD.
    bad.push_back(static_cast<wchar_t>(0xD800));
    bad.push_back(static_cast<wchar_t>(0x110000));
    EXPECT_EQ(WideToUtf8(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WideToMultiByte, RoundTripsThroughUtf8)
{
    std::wstring all;
    // Values at each edge of the UTF-8 length classes and on both sides of the surrogate gap.
    for (std::uint32_t cp : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0x10000u, 0x10FFFFu})
        all.push_back(static_cast<wchar_t>(cp));
    EXPECT_EQ(Utf8ToWide(WideToUtf8(all)), all);
}

TEST(TrimString, NarrowKnowsOnlyAsciiSpace)
{
    // The narrow trim removes only ASCII white space, including \v and \f; leading and trailing
    // non-ASCII bytes are kept.
    struct Case { std::string in, out; } cases[] = {
        {" \t\r\n\v\fabc \t", "abc"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},    // non-ASCII letters at both ends stay
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},    // bytes >= 128 are never white space
    };
    for (auto c : cases) {
        TrimString(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(TrimString, WideKnowsUnicodeSpace)
{
    // The wide trim also removes no-break, ideographic and em spaces, while the space inside "x y"
    // stays.
    struct Case { std::wstring in, out; } cases[] = {
        {L" \t\nabc\r ", L"abc"},
        {L"\u00A0\u3000x y\u2003", L"x y"},
        {L"\u00E9", L"\u00E9"},
        {L" \t ", L""},
        {L"", L""},
    };
    for (auto c : cases) {
        TrimString(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(CompareNoCase, ShorterIsSmallerElseUpperCaseOrder)
{
    // Length decides first, so "zz" is smaller than "aaa". Strings of equal length are compared
    // after upper-casing, which also folds letters outside ASCII.
    struct Case { const wchar_t* a; const wchar_t* b; int r; } cases[] = {
        {L"abc", L"ABD", -1},
        {L"abc", L"ab", 1},
        {L"Abc", L"aBC", 0},
        {L"zz", L"aaa", -1},
        {L"", L"", 0},
        {L"", L"a", -1},
        {L"\u00E9t\u00E9", L"\u00C9T\u00C9", 0},
        {L"\u0436", L"\u0416", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.r) << c.a << L" / " << c.b;
}

TEST(ContainsNoCase, MatchesIgnoringCase)
{
    // An empty needle never matches. "aab" must still find "ab" after a partial match at index 0,
    // and ß and Ü fold as well.
    struct Case { const wchar_t* text; const wchar_t* what; bool r; } cases[] = {
        {L"https://www.YouTube.com/watch?v=1", L"youtube.com", true},
        {L"abc", L"ABC", true},
        {L"abc", L"abcd", false},
        {L"abc", L"", false},
        {L"", L"a", false},
        {L"aab", L"ab", true},
        {L"Stra\u00DFe M\u00DCNCHEN", L"m\u00FCnchen", true},
        {L"abc", L"x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainsNoCase(c.text, c.what), c.r) << c.text << L" / " << c.what;
}

TEST(EqualsAt, ExactMatchAtIndex)
{
    // The match is case-sensitive. An index at or past the end, or an empty needle, gives false.
    struct Case { const wchar_t* text; std::size_t index; const wchar_t* what; bool r; } cases[] = {
        {L"/watch?v=", 0, L"/watch", true},
        {L"/watch?v=", 6, L"?v=", true},
        {L"/watch?v=", 6, L"?V=", false},
        {L"/watch?v=", 7, L"v=x", false},
        {L"abc", 3, L"a", false},
        {L"abc", 100, L"a", false},
        {L"", 0, L"a", false},
        {L"abc", 0, L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EqualsAt(c.text, c.index, c.what), c.r) << c.text << L" @" << c.index;
}

TEST(SplitString, LeavesOutEmptyPieces)
{
    using V = std::vector<std::wstring>;
    // Empty pieces are dropped and the old contents are replaced. An empty delimiter or one longer
    // than the text returns the text whole.
    struct Case { const wchar_t* text; const wchar_t* delim; V out; } cases[] = {
        {L"a,,b", L",", {L"a", L"b"}},
        {L",a,", L",", {L"a"}},
        {L"a::b::c", L"::", {L"a", L"b", L"c"}},
        {L"abc", L"", {L"abc"}},
        {L"ab", L"abc", {L"ab"}},
        {L"", L",", {}},
        {L",,,", L",", {}},
        {L"a", L"a", {}},
    };
    for (const auto& c : cases) {
        // The stale entry shows that SplitString clears the vector before filling it.
        V pieces = {L"stale"};
        SplitString(c.text, c.delim, pieces);
        EXPECT_EQ(pieces, c.out) << c.text;
    }
}

TEST(IsIntegerText, NeedsADigitAndAtMostOneLeadingSign)
{
    // At most one leading sign, then at least one digit; leading zeros are fine, while spaces, a
    // dot or a sign after a digit are refused.
    struct Case { const wchar_t* text; bool r; } cases[] = {
        {L"-12", true}, {L"+7", true}, {L"0", true}, {L"0012", true},
        {L"1-2", false}, {L"+-1", false}, {L"1a", false}, {L"", false},
        {L"-", false}, {L"+", false}, {L" 1", false}, {L"1.5", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsIntegerText(c.text), c.r) << c.text;
    EXPECT_FALSE(IsIntegerText(static_cast<const wchar_t*>(nullptr)));
    EXPECT_TRUE(IsIntegerText(std::wstring(L"42")));
}
