/*
 * Checks helpers that decode entities and escapes, tidy blanks, strip tags and turn a page title
 * into a file name. The local wrappers copy their input, run the in-place helper and return the
 * result, so each case reads as input and expected output. The cases fix the size of the entity
 * table and the eight-character window for references. They also fix U+FFFD for references naming
 * no valid character, and the removal of controls and tags from titles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/html/html_text.h"

using namespace tarvell::html;

namespace {

std::wstring Entities(std::wstring text)
{
    DecodeHtmlEntities(text);
    return text;
}

std::wstring Escapes(std::wstring text)
{
    DecodeUnicodeEscapes(text);
    return text;
}

std::wstring Clean(std::wstring text)
{
    CleanHtmlText(text);
    return text;
}

std::wstring FileName(std::wstring_view source)
{
    std::wstring out = L"previous";
    MakeFileNameFromTitle(out, source);
    return out;
}

struct TCase {
    std::wstring in;
    std::wstring out;
};

} // namespace

TEST(HtmlText, EntityTableHoldsTheHtml4Names)
{
    // HTML 4 defines 252 named entities, and the table must hold exactly that many.
    EXPECT_EQ(GetHtmlEntityCount(), 252u);
    const std::vector<TCase> cases = {
        {L"&nbsp;", std::wstring(1, 0xA0)}, {L"&yuml;", std::wstring(1, 0xFF)},
        {L"&fnof;", std::wstring(1, 0x192)}, {L"&Omega;", std::wstring(1, 0x3A9)},
        {L"&sigmaf;", std::wstring(1, 0x3C2)}, {L"&piv;", std::wstring(1, 0x3D6)},
        {L"&image;", std::wstring(1, 0x2111)}, {L"&hArr;", std::wstring(1, 0x21D4)},
        {L"&sdot;", std::wstring(1, 0x22C5)}, {L"&diams;", std::wstring(1, 0x2666)},
        {L"&quot;", L"\""}, {L"&lt;&gt;", L"<>"}, {L"&Yuml;", std::wstring(1, 0x178)},
        {L"&rsquo;", std::wstring(1, 0x2019)}, {L"&euro;", std::wstring(1, 0x20AC)},
        {L"&lang;&rang;", std::wstring{wchar_t(0x2329), wchar_t(0x232A)}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Entities(c.in), c.out) << c.in;
}

TEST(HtmlText, DecodeHtmlEntities)
{
    // Names match in exact case, and only when the whole reference from "&" to ";" is at most
    // eight characters long. A decoded result is not scanned again.
    const std::vector<TCase> cases = {
        {L"&amp;", L"&"},
        {L"&eacute;", L"\u00e9"},
        {L"&#233;", L"\u00e9"},
        {L"&#xE9;", L"\u00e9"},
        {L"&#XE9;", L"\u00e9"},
        {L"&AMP;", L"&AMP;"},           // names keep their letter case
        {L"&hellip;", L"\u2026"},       // eight characters: decoded
        {L"&thetasym;", L"&thetasym;"}, // longer than eight: left
        {L"&epsilon;", L"&epsilon;"},
        {L"&ang;", L"\u2220"},
        {L"&#65;", L"A"},
        {L"&#12a;", L"&#12a;"},
        {L"&#x;", L"&#x;"},
        {L"&#;x", L"&#;x"},             // no number: not a reference
        {L"&#x1F600;", L"&#x1F600;"},
        {L"a &amp b", L"a &amp b"},
        {L"&&amp;;", L"&&;"},
        {L"&amp;amp;", L"&amp;"},       // one pass only
        {L"x&", L"x&"},
        {L"&#x41", L"&#x41"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Entities(c.in), c.out) << c.in;
}

TEST(HtmlText, NumericReferencesNeverGiveBrokenCharacters)
{
    // Zero and lone surrogates become U+FFFD. Values above 0xFFFF stay one wchar_t, so these
    // expectations need a 32-bit wchar_t.
    const std::vector<TCase> cases = {
        {L"&#0;", L"\ufffd"},
        {L"&#x0;", L"\ufffd"},
        {L"&#00000;", L"\ufffd"},
        {L"&#55296;", L"\ufffd"},   // a lone surrogate
        {L"&#xD800;", L"\ufffd"},
        {L"&#xDFFF;", L"\ufffd"},
        {L"&#65535;", std::wstring(1, 0xFFFF)},
        {L"&#65536;", std::wstring(1, 0x10000)},   // kept whole, not cut to 16 bits
        {L"&#99999;", std::wstring(1, 0x1869F)},
        {L"&#x7FF;", std::wstring(1, 0x7FF)},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Entities(c.in), c.out) << c.in;

    // Called directly, a reference may be longer than the decoder's window.
    wchar_t ch = 0;
    size_t position = 0;
    // position comes back as the index of the closing ";", here 9.
    ASSERT_TRUE(DecodeHtmlCharRef(L"&#1114111;", ch, position));
    EXPECT_EQ(ch, wchar_t(0x10FFFF));
    EXPECT_EQ(position, 9u);
    // 0x10FFFF is the highest code point, so 1114112 decodes to the replacement character rather
    // than failing.
    ASSERT_TRUE(DecodeHtmlCharRef(L"&#1114112;", ch, position));
    EXPECT_EQ(ch, kReplacementChar);
    ASSERT_TRUE(DecodeHtmlCharRef(L"&#9999999;x", ch, position));
    EXPECT_EQ(ch, kReplacementChar);
    EXPECT_FALSE(DecodeHtmlCharRef(L"&#12345678;", ch, position)); // ";" beyond position 9
    EXPECT_FALSE(DecodeHtmlCharRef(L"&#x10000;", ch, position));   // more than four hex digits
    EXPECT_FALSE(DecodeHtmlCharRef(L"&a;", ch, position));         // too short
    ASSERT_TRUE(DecodeHtmlCharRef(L"&amp;rest", ch, position));
    EXPECT_EQ(ch, L'&');
    EXPECT_EQ(position, 4u);
}

TEST(HtmlText, DecodeUnicodeEscapes)
{
    const std::vector<TCase> cases = {
        {L"\\u0026", L"&"},
        {L"\\U00e9", L"\u00e9"},
        {L"a\\u00e", L"a\\u00e"},
        {L"\\u2019", L"\\u2019"},
        {L"\\u00ff\\u0100", L"\u00ff\\u0100"},
        {L"\\u0000", L"\ufffd"},
        {L"\\u00zz", L"\\u00zz"},
        {L"\\\\u0041", L"\\A"},
        {L"\\x0041", L"\\x0041"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Escapes(c.in), c.out) << c.in;
}

TEST(HtmlText, CleanHtmlText)
{
    EXPECT_EQ(Clean(L"  a     b  "), L"a b");
    EXPECT_EQ(Clean(L"a\t\tb\nc"), L"a\t\tb\nc");
    EXPECT_EQ(Clean(L" \\u0026amp; &amp;lt; "), L"& &lt;");
    EXPECT_EQ(Clean(L""), L"");
    EXPECT_EQ(Clean(L"   "), L"");
}

TEST(HtmlText, NoRunOfBlanksSurvivesWhateverItsLength)
{
    // Every run length from 1 to 60 must shrink to one blank in both CleanHtmlText and
    // MakeFileNameFromTitle.
    for (int n = 1; n <= 60; ++n) {
        const std::wstring blanks(static_cast<size_t>(n), L' ');
        EXPECT_EQ(Clean(L"a" + blanks + L"b" + blanks + L"c"), L"a b c") << n;
        EXPECT_EQ(FileName(L"a" + blanks + L"b"), L"a b") << n;
    }
}

TEST(HtmlText, MakeFileNameFromTitle)
{
    // Entities are decoded before tags are stripped, so an escaped tag such as "&lt;b&gt;" is
    // removed too. An unclosed "<" is only deleted, turning "a<b" into "ab", and trailing dots go.
    const std::vector<TCase> cases = {
        {L"  A/B: C? <i>D</i>...  ", L"AB C D"},
        {L"x > y <z>", L"x y"},
        {L"", L""},
        {L"a<b", L"ab"},
        {L"a<b<c>d>e", L"a de"},
        {L"Tom &amp; Jerry &#8211; Part 1", L"Tom & Jerry \u2013 Part 1"},
        {L"\"Quoted\" | piped * star", L"Quoted piped star"},
        {L"line\r\nbreak\ttab", L"linebreaktab"},
        {L"end...", L"end"},
        {L"...", L""},
        {L"&lt;b&gt;bold&lt;/b&gt;", L"bold"},
        {L"emoji &#65536;", L"emoji \U00010000"},
        {L"nul&#0;here", L"nul\ufffdhere"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FileName(c.in), c.out) << c.in;
}

TEST(HtmlText, NoControlCharacterReachesATitle)
{
    std::wstring source = L"a";
    // Every C0 control, DEL and the C1 range is dropped from the name, whether given raw or as a
    // numeric reference.
    for (wchar_t c = 0; c < 0x20; ++c)
        source.push_back(c);
    source += L"\x7f\x85\x9f" L"b&#1;&#31;&#127;&#159;c";
    const std::wstring name = FileName(source);
    EXPECT_EQ(name, L"abc");
}

TEST(HtmlText, StripHtmlTags)
{
    // A closed tag turns into at most one blank, an unclosed "<" drops the rest of the text, and a
    // stray ">" is removed.
    const std::vector<TCase> cases = {
        {L"a<b>c</b>d", L"a c d"},
        {L"a <b>c", L"a c"},
        {L"a<br> b", L"a b"},
        {L"<p>x</p>", L" x"},
        {L"a<b<c>>d", L"a d"},
        {L"a>b", L"ab"},
        {L"plain", L"plain"},
        {L"", L""},
        {L"<unclosed", L""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StripHtmlTags(c.in), c.out) << c.in;
}

TEST(HtmlText, LongInputsAreHandledWhole)
{
    // A page-sized text of tags and blanks: every helper reads it in one pass
    // and keeps nothing of the tags.
    std::wstring text;
    // Builds about 1.2 million characters; the 200,000 extra "<" appended below then make an
    // unclosed tag just as long.
    for (int i = 0; i < 100000; ++i)
        text += L"<b>w</b>    ";
    const std::wstring stripped = StripHtmlTags(text);
    EXPECT_EQ(stripped.find(L'<'), std::wstring::npos);
    std::wstring cleaned = stripped;
    CleanHtmlText(cleaned);
    EXPECT_EQ(cleaned.find(L"  "), std::wstring::npos);
    const std::wstring name = FileName(text + std::wstring(200000, L'<'));
    EXPECT_EQ(name.find_first_of(L"<>"), std::wstring::npos);
    EXPECT_EQ(name.find(L"  "), std::wstring::npos);
}
