/*
 * Checks the percent-decoding, query-parameter and hex-number helpers through case tables, each
 * run against an output preset to a marker so a case shows whether the helper wrote anything.
 * PercentDecode repeats decoding up to a pass count and turns broken UTF-8 into U+FFFD.
 * PercentDecodeAddressOnce keeps any byte run that is not valid UTF-8 in its escaped form.
 * GetQueryParam and ParseHexNumber leave their outputs alone when they fail.
 */
#include <gtest/gtest.h>

#include "recognition/dwnld/url_text.h"

using namespace tarvell::dwnld;

TEST(UrlText, PercentDecodeCases)
{
    struct Case {
        const wchar_t* text;
        // Number of decoding rounds. Zero or a negative count writes nothing and fails. Passes
        // after the text stops changing leave it as it is, so "%2541" gives "A" after both two and
        // three passes.
        int passes;
        // True only when some escape was decoded. Malformed escapes such as "%4G", a lone "%" and
        // "%00" are copied unchanged, and text holding only those gives false.
        bool ok;
        const wchar_t* out; // expected output; "untouched" when nothing is written
    } cases[] = {
        {L"%", 1, false, L"%"},
        {L"%4", 1, false, L"%4"},
        {L"%4G", 1, false, L"%4G"},
        {L"ab%", 2, false, L"ab%"},
        {L"%2541", 0, false, L"untouched"},
        {L"%2541", -1, false, L"untouched"},
        {L"%2541", 1, true, L"%41"},
        {L"%2541", 2, true, L"A"},
        {L"%2541", 3, true, L"A"},
        {L"%252526", 2, true, L"%26"},
        {L"%2526", 2, true, L"&"},
        {L"%00", 1, false, L"%00"},            // a zero is never decoded
        {L"a%00b%41", 1, true, L"a%00bA"},
        {L"%2500", 2, true, L"%00"},
        {L"plain", 2, false, L"plain"},
        {L"A+B", 1, false, L"A+B"},            // "+" is left to form decoders
        {L"%c3%A9t%C3%A9", 1, true, L"\u00e9t\u00e9"},
        {L"%25C3%25A9", 2, true, L"\u00e9"},
        {L"%E2%82%AC", 1, true, L"\u20ac"},
        {L"%F0%9F%98%80", 1, true, L"\U0001F600"},
        {L"%FF", 1, true, L"\ufffd"},
        {L"%C3", 1, true, L"\ufffd"},
        {L"%C3x", 1, true, L"\ufffdx"},
        {L"%C0%AF", 1, true, L"\ufffd\ufffd"},       // overlong form
        {L"%ED%A0%80", 1, true, L"\ufffd\ufffd\ufffd"}, // surrogate
        {L"%E2%82", 1, true, L"\ufffd"},
        {L"\u00e9%41", 1, true, L"\u00e9A"},          // text that is already wide stays
    };
    for (const auto& c : cases) {
        // Only the zero and negative pass counts keep this marker.
        std::wstring out = L"untouched";
        EXPECT_EQ(PercentDecode(c.text, c.passes, out), c.ok) << c.text << " passes " << c.passes;
        EXPECT_EQ(out, c.out) << c.text << " passes " << c.passes;
    }
}

TEST(UrlText, AddressDecodingKeepsBytesThatAreNotUtf8)
{
    struct Case {
        const wchar_t* text;
        bool ok;
        // Equals the input whenever ok is false, so a failed decode still hands back the text as
        // it came.
        const wchar_t* out;
    } cases[] = {
        {L"a%80b", false, L"a%80b"},                  // kept as it came
        {L"%ff%FE", false, L"%ff%FE"},
        {L"%C3", false, L"%C3"},                      // cut short
        {L"%C3x%A9", false, L"%C3x%A9"},
        {L"%C0%AF", false, L"%C0%AF"},                // overlong form
        {L"%ED%A0%80", false, L"%ED%A0%80"},          // surrogate
        {L"%F4%90%80%80", false, L"%F4%90%80%80"},    // above U+10FFFF
        {L"%E2%82", false, L"%E2%82"},
        {L"%00", false, L"%00"},
        {L"%C3%A9%FF", true, L"\u00e9%FF"},           // valid UTF-8 is joined
        {L"%FF%C3%A9", true, L"%FF\u00e9"},
        {L"%E2%82%AC%80", true, L"\u20ac%80"},
        {L"%F0%9F%98%80", true, L"\U0001F600"},
        {L"%2F%41%2580", true, L"/A%80"},
        {L"h%3A%2F%2Fx%3Fa%3Db+c", true, L"h://x?a=b+c"},
        {L"plain", false, L"plain"},
    };
    for (const auto& c : cases) {
        std::wstring out = L"old";
        EXPECT_EQ(PercentDecodeAddressOnce(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
}

TEST(UrlText, PercentDecodeOnceEmptiesOutput)
{
    std::wstring out = L"old";
    // Empty input fails yet still clears the output, while GetQueryParam leaves its output
    // untouched on failure.
    EXPECT_FALSE(PercentDecodeOnce(L"", out));
    EXPECT_EQ(out, L"");
}

TEST(UrlText, GetQueryParamCases)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* name;
        // The name must match in exact case as a whole key right after "?" or "&". The first match
        // wins and an empty value counts; a key without "=" or an empty name fails.
        bool ok;
        const wchar_t* value;
    } cases[] = {
        {L"http://h/watch?v=abc&x=1", L"v", true, L"abc"},
        {L"http://h/watch?x=1&v=abc", L"v", true, L"abc"},
        {L"http://h/watch?x=1&v=", L"v", true, L""},
        {L"http://h/watch?x=1&v=&y=2", L"v", true, L""},
        {L"http://h/watch?v=a&v=b", L"v", true, L"a"},
        {L"http://h/watch?V=abc", L"v", false, L"untouched"},
        {L"http://h/watch?xv=abc", L"v", false, L"untouched"},
        {L"http://h/watchv=abc", L"v", false, L"untouched"},
        {L"http://h/watch?v", L"v", false, L"untouched"},
        {L"http://h/watch?vv=1&v=2", L"v", true, L"2"},
        {L"", L"v", false, L"untouched"},
        {L"?v=1", L"", false, L"untouched"},
        {L"?video_id=x&v=y", L"video_id", true, L"x"},
    };
    for (const auto& c : cases) {
        std::wstring value = L"untouched";
        EXPECT_EQ(GetQueryParam(c.text, c.name, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(UrlText, ParseHexNumberCases)
{
    struct Case {
        const wchar_t* text;
        // Inclusive positions of the digits. At most four digits fit a uint16_t, and last must
        // neither pass the end of the text nor come before first.
        std::size_t first, last;
        bool ok;
        std::uint16_t value;
    } cases[] = {
        {L"00ff", 0, 3, true, 255},
        {L"x00ffx", 1, 4, true, 255},
        {L"FFFF", 0, 3, true, 0xFFFF},
        {L"a", 0, 0, true, 10},
        {L"12345", 0, 4, false, 7},  // five digits
        {L"12", 0, 2, false, 7},     // reaches past the text
        {L"12", 1, 100, false, 7},
        {L"12", 2, 2, false, 7},     // first outside
        {L"12", 1, 0, false, 7},     // reversed
        {L"1g", 0, 1, false, 7},
        {L"", 0, 0, false, 7},
    };
    for (const auto& c : cases) {
        std::uint16_t v = 7;
        EXPECT_EQ(ParseHexNumber(c.text, c.first, c.last, v), c.ok) << c.text << " " << c.first << ".." << c.last;
        EXPECT_EQ(v, c.value) << c.text;
    }
    std::uint8_t d = 0;
    EXPECT_TRUE(HexDigitValue(L'f', d));
    EXPECT_EQ(d, 15);
    EXPECT_FALSE(HexDigitValue(L'g', d));
    // Only 0-9 and a-f count, in either letter case as "FFFF" above shows; digits of other scripts
    // are refused.
    EXPECT_FALSE(HexDigitValue(0x0661, d)); // a digit of another script
}
