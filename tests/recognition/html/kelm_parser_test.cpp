/*
 * Records each element event of CHtmlEventBasedKelmParser as B or E, with the start and end
 * offsets of the tag text, the name, and for B the attributes as name=value pairs. Offsets count
 * from zero, and the end is the index of the closing ">", so "<br/>" spans 0 to 4. Void elements
 * and self-closing tags end where their start tag ends. A missing end tag is supplied at the next
 * differing end tag. A body start ends an open head.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recognition/html/html_event_based_kelm_parser.h"

using tarvell::html::CHtmlAttributeProvider;
using tarvell::html::CHtmlEventBasedKelmParser;
using tarvell::html::CHtmlKelmParserCallback;

namespace {

class CRecorder : public CHtmlKelmParserCallback {
public:
    std::vector<std::wstring> events;
    // Optional hook run inside OnElementBegin, so a test can query the attribute provider during
    // that element's event.
    std::function<void(CHtmlAttributeProvider*)> onBegin;

    void OnDocumentBegin(std::wstring_view) override {}
    void OnDocumentEnd() override {}
    void OnElementBegin(int64_t start, int64_t end, const std::wstring& name,
                        CHtmlAttributeProvider* attributes) override
    {
        std::wstring line = L"B " + std::to_wstring(start) + L" " + std::to_wstring(end) + L" " + name;
        // GetAt fills name and value by index, in the order the page gave the attributes.
        for (int i = 0; i < attributes->GetCount(); ++i) {
            std::wstring n, v;
            attributes->GetAt(i, n, v);
            line += L" " + n + L"=" + v;
        }
        events.push_back(line);
        if (onBegin)
            onBegin(attributes);
    }
    void OnElementEnd(int64_t start, int64_t end, const std::wstring& name) override
    {
        events.push_back(L"E " + std::to_wstring(start) + L" " + std::to_wstring(end) + L" " + name);
    }
};

std::vector<std::wstring> Parse(std::wstring_view text)
{
    CHtmlEventBasedKelmParser parser;
    CRecorder recorder;
    parser.Parse(text, &recorder);
    return recorder.events;
}

struct TCase {
    const wchar_t* text;
    std::vector<std::wstring> events;
};

} // namespace

TEST(HtmlKelmParser, ElementEvents)
{
    // An implied end is reported as an empty span at the start of the end tag that caused it, as
    // in "E 7 7 b" before "E 7 10 p".
    const std::vector<TCase> cases = {
        {L"<div id='a' class='b'>x</div>", {L"B 0 21 div id=a class=b", L"E 23 28 div"}},
        {L"<br/>", {L"B 0 4 br", L"E 4 4 br"}},
        {L"<div/>", {L"B 0 5 div", L"E 5 5 div"}},
        // An element that lost its end tag ends at the next differing end tag.
        {L"<p><b>x</p>", {L"B 0 2 p", L"B 3 5 b", L"E 7 7 b", L"E 7 10 p"}},
        // An element that has ended is not ended a second time.
        {L"<p><span>x</span></p>", {L"B 0 2 p", L"B 3 8 span", L"E 10 16 span", L"E 17 20 p"}},
        // "</>" names no element and ends nothing.
        {L"<p>a</>b</p>", {L"B 0 2 p", L"E 8 11 p"}},
        {L"<div><div>a</div><i>b</i></div>",
         {L"B 0 4 div", L"B 5 9 div", L"E 11 16 div", L"B 17 19 i", L"E 21 24 i", L"E 25 30 div"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Parse(c.text), c.events) << c.text;
}

TEST(HtmlKelmParser, VoidElementsEndAtTheirStartTag)
{
    // A void element's end has both offsets at its start tag's closing ">", and a later end tag of
    // the same name, such as "</Meta>", ends nothing.
    const std::vector<TCase> cases = {
        {L"<META>x</Meta>", {L"B 0 5 META", L"E 5 5 META"}},
        {L"<meta name='a'><title>T</title>",
         {L"B 0 14 meta name=a", L"E 14 14 meta", L"B 15 21 title", L"E 23 30 title"}},
        {L"<link href='x'/><br><img src='y'>",
         {L"B 0 15 link href=x", L"E 15 15 link", L"B 16 19 br", L"E 19 19 br", L"B 20 32 img src=y",
          L"E 32 32 img"}},
        // The end of a void element's parent is not taken for the void element.
        {L"<div><input type='t'></div>",
         {L"B 0 4 div", L"B 5 20 input type=t", L"E 20 20 input", L"E 21 26 div"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Parse(c.text), c.events) << c.text;
}

TEST(HtmlKelmParser, BodyEndsAnOpenHead)
{
    // An implied head end sits at the offset where the body tag begins, and script content is
    // skipped, so tags written inside a script neither end the head nor appear.
    const std::vector<TCase> cases = {
        {L"<head><title>T</title><body>",
         {L"B 0 5 head", L"B 6 12 title", L"E 14 21 title", L"E 22 22 head", L"B 22 27 body"}},
        // A later "</head>" ends nothing.
        {L"<head><body></head>", {L"B 0 5 head", L"E 6 6 head", L"B 6 11 body"}},
        // Script text that looks like a tag does not end the head.
        {L"<head><script>a<b</script><title>",
         {L"B 0 5 head", L"B 6 13 script", L"E 17 25 script", L"B 26 32 title"}},
        {L"<head><script>x='<body>'</script><title>",
         {L"B 0 5 head", L"B 6 13 script", L"E 24 32 script", L"B 33 39 title"}},
        {L"<head></head><p>", {L"B 0 5 head", L"E 6 12 head", L"B 13 15 p"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Parse(c.text), c.events) << c.text;
}

TEST(HtmlKelmParser, AttributeProvider)
{
    CHtmlEventBasedKelmParser parser;
    CRecorder recorder;
    bool checked = false;
    // Name and whole-value lookups ignore letter case, and FindPair needs the whole value, so
    // "box" misses "box wide". The containing searches also ignore case and refuse an empty
    // needle.
    recorder.onBegin = [&](CHtmlAttributeProvider* a) {
        checked = true;
        EXPECT_FALSE(a->IsEmpty());
        EXPECT_EQ(a->GetCount(), 3);
        EXPECT_EQ(a->FindName(L"ID"), 0);
        EXPECT_EQ(a->FindName(L"i"), -1);
        EXPECT_EQ(a->FindValue(L"MAIN-Content"), 0);
        EXPECT_EQ(a->FindPair(L"class", L"box"), -1);
        EXPECT_EQ(a->FindPair(L"Class", L"BOX WIDE"), 1);
        EXPECT_EQ(a->FindPairContaining(L"class", L"wide"), 1);
        EXPECT_EQ(a->FindPairContaining(L"id", L"wide"), -1);
        EXPECT_EQ(a->FindNameContaining(L"prop"), 2);
        EXPECT_EQ(a->FindValueContaining(L"content"), 0);
        EXPECT_EQ(a->FindValueContaining(L""), -1);
        EXPECT_EQ(a->FindNameContaining(L""), -1);
        // Indexes outside 0 to count-1, including -1, leave the output strings as they were.
        std::wstring name = L"kept", value = L"kept";
        a->GetName(-1, name);
        a->GetName(3, name);
        a->GetValue(3, value);
        a->GetAt(-1, name, value);
        EXPECT_EQ(name, L"kept");
        EXPECT_EQ(value, L"kept");
        a->GetAt(2, name, value);
        EXPECT_EQ(name, L"itemprop");
        EXPECT_EQ(value, L"x");
    };
    parser.Parse(L"<div id='main-content' class='box wide' itemprop='x'>", &recorder);
    EXPECT_TRUE(checked);
}

TEST(HtmlKelmParser, EmptyTextAndNullClient)
{
    CHtmlEventBasedKelmParser parser;
    CRecorder recorder;
    // The recorder keeps only element events, so an empty list shows that empty text yields no
    // element event.
    parser.Parse(L"", &recorder);
    EXPECT_TRUE(recorder.events.empty());
    // A null client is accepted, and the parser is not left busy.
    parser.Parse(L"<a>", nullptr);
    EXPECT_FALSE(parser.IsBusy());
}
