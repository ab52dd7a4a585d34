/*
 * Drives CHtmlEventBasedCatcher with trees of THtmlPattern and records its callbacks as short
 * strings: B for a pattern's begin, V for a captured value with its capture id, E for the end.
 * Patterns nest, so a child is matched only while its parent pattern is open. Attribute tests on a
 * pattern both filter elements and capture values. The cases cover raw inner text, same-named
 * nesting, void elements, implied head ends and the reset of state by each Parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/html/html_event_based_catcher.h"

using tarvell::html::CHtmlAttributeProvider;
using tarvell::html::CHtmlCatcherCallback;
using tarvell::html::CHtmlEventBasedCatcher;
using tarvell::html::THtmlAttributeTest;
using tarvell::html::THtmlPattern;

namespace {

class CRecorder : public CHtmlCatcherCallback {
public:
    std::vector<std::wstring> events;
    void OnDocumentBegin(std::wstring_view) override { events.push_back(L"doc"); }
    void OnDocumentEnd() override { events.push_back(L"/doc"); }
    void OnPatternBegin(int id, CHtmlAttributeProvider*) override { events.push_back(L"B" + std::to_wstring(id)); }
    void OnPatternValue(int id, const std::wstring& text) override
    {
        events.push_back(L"V" + std::to_wstring(id) + L" " + text);
    }
    void OnPatternEnd(int id) override { events.push_back(L"E" + std::to_wstring(id)); }
};

// Builds a pattern from its id, flags, element name, attribute tests and child patterns, in the
// aggregate's field order.
THtmlPattern Pattern(int id, int flags, std::wstring name, std::vector<THtmlAttributeTest> tests = {},
                     std::vector<THtmlPattern> children = {})
{
    return THtmlPattern{id, flags, std::move(name), std::move(tests), std::move(children)};
}

std::vector<std::wstring> Catch(const std::vector<THtmlPattern>& patterns, std::wstring_view text)
{
    CHtmlEventBasedCatcher catcher;
    catcher.SetPatterns(patterns);
    CRecorder recorder;
    catcher.Parse(text, &recorder);
    EXPECT_GE(recorder.events.size(), 2u);
    // Cuts off the document begin and end so callers compare only pattern events; the EXPECT_GE
    // reports a run that lacked either of them.
    return {recorder.events.begin() + 1, recorder.events.end() - 1};
}

using V = std::vector<std::wstring>;
constexpr int kContains = THtmlAttributeTest::kCompareContains;
constexpr int kEqual = THtmlAttributeTest::kCompareEqual;

// A head pattern with a title child, shared by the tests on inner text, parent matching and
// resets.
const std::vector<THtmlPattern> kHeadTitle = {Pattern(7, 1, L"head", {}, {Pattern(1, 3, L"title")})};

} // namespace

TEST(HtmlCatcher, InnerTextIsReportedRaw)
{
    EXPECT_EQ(Catch(kHeadTitle, L"<head><title>A &amp; B</title></head>"),
              (V{L"B7", L"B1", L"V1 A &amp; B", L"E1", L"E7"}));
    // An empty element reports no text.
    EXPECT_EQ(Catch(kHeadTitle, L"<head><title></title></head>"), (V{L"B7", L"B1", L"E1", L"E7"}));
}

TEST(HtmlCatcher, ChildMatchesOnlyInsideItsMatchedParent)
{
    // A title after the matched head has closed begins no pattern, though the head itself was
    // reported.
    EXPECT_EQ(Catch(kHeadTitle, L"<head></head><title>x</title>"), (V{L"B7", L"E7"}));
    // A page without "</head>": the body ends the head, so a title in an SVG
    // picture of the body is not taken for the page title.
    EXPECT_EQ(Catch(kHeadTitle, L"<head><title>Page</title><body><svg><title>Icon</title></svg>"),
              (V{L"B7", L"B1", L"V1 Page", L"E1", L"E7"}));
}

TEST(HtmlCatcher, NestedElementOfTheSameNameKeepsThePatternOpen)
{
    // The inner div does not end pattern 3 early, and the value keeps the nested markup as raw
    // text.
    EXPECT_EQ(Catch({Pattern(3, 3, L"div")}, L"<div>a<div>b</div>c</div>"),
              (V{L"B3", L"V3 a<div>b</div>c", L"E3"}));
}

TEST(HtmlCatcher, AttributeTests)
{
    const std::vector<THtmlPattern> ogTitle = {
        Pattern(0, 5, L"meta",
                {THtmlAttributeTest::Filter(L"property", L"og:title", kContains),
                 THtmlAttributeTest::Capture(2, L"content")})};
    // Name and value checks of one test are independent of each other.
    EXPECT_EQ(Catch(ogTitle, L"<meta property='og:title' content='x'>"), (V{L"B0", L"V2 x", L"E0"}));
    // The property name and the og:title value sit on different attributes here, yet the filter
    // still passes.
    EXPECT_EQ(Catch(ogTitle, L"<meta property='x' content='og:title'>"), (V{L"B0", L"V2 og:title", L"E0"}));
    // Fewer attributes than tests never fits.
    EXPECT_EQ(Catch(ogTitle, L"<meta property='og:title'>"), V{});
    // A capture test is a condition too.
    EXPECT_EQ(Catch(ogTitle, L"<meta property='og:title' name='x'>"), V{});

    const std::vector<THtmlPattern> equal = {
        Pattern(4, 5, L"link",
                {THtmlAttributeTest::Filter(L"itemprop", L"thumbnailUrl", kEqual),
                 THtmlAttributeTest::Capture(9, L"href")})};
    // An equal compare ignores the letter case of element name, attribute name and value, but a
    // longer value such as thumbnailUrl2 fails.
    EXPECT_EQ(Catch(equal, L"<LINK ItemProp='THUMBNAILURL' href='h'>"), (V{L"B4", L"V9 h", L"E4"}));
    EXPECT_EQ(Catch(equal, L"<link itemprop='thumbnailUrl2' href='h'>"), V{});

    // Capture of the test's own name, and a compare that checks nothing.
    const std::vector<THtmlPattern> name = {
        Pattern(5, 5, L"a", {THtmlAttributeTest(6, L"rel", L"", THtmlAttributeTest::kTestName, 0, 2)})};
    // The capture reports the test's own name "rel" as value 6, though the anchor has no rel
    // attribute.
    EXPECT_EQ(Catch(name, L"<a x='1'></a>"), (V{L"B5", L"V6 rel", L"E5"}));
}

TEST(HtmlCatcher, VoidElementDoesNotSwallowThePage)
{
    const std::vector<THtmlPattern> tree = {Pattern(
        0, 1, L"head", {},
        {Pattern(1, 3, L"title"),
         Pattern(0, 5, L"meta", {THtmlAttributeTest::Filter(L"property", L"og:title", kContains),
                                 THtmlAttributeTest::Capture(2, L"content")})})};
    // Each meta begins and ends pattern 0 inside the open head, and the outer pattern 0 closes at
    // "</head>", so the later title X is not reported.
    EXPECT_EQ(Catch(tree, L"<head><meta property='og:title' content='A'><title>T</title>"
                          L"<meta property='og:title' content='B'></head><title>X</title>"),
              (V{L"B0", L"B0", L"V2 A", L"E0", L"B1", L"V1 T", L"E1", L"B0", L"V2 B", L"E0", L"E0"}));
}

TEST(HtmlCatcher, StateIsClearedByEachParse)
{
    CHtmlEventBasedCatcher catcher;
    catcher.SetPatterns(kHeadTitle);
    CRecorder first;
    // This Parse stops inside an open head and title; the next call must not resume that state.
    catcher.Parse(L"<head><title>unfinished", &first);
    CRecorder second;
    catcher.Parse(L"<title>x</title>", &second);
    EXPECT_EQ(second.events, (V{L"doc", L"/doc"}));
    CRecorder empty;
    catcher.Parse(L"", &empty);
    EXPECT_EQ(empty.events, (V{L"doc", L"/doc"}));
    // A null callback is accepted, and the catcher is idle afterwards.
    catcher.Parse(L"<head>", nullptr);
    EXPECT_FALSE(catcher.IsBusy());
}
