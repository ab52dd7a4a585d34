#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/html/html_tokenizer.h"

using tarvell::html::CHtmlParserCallback;
using tarvell::html::CHtmlTokenizer;

namespace {

// Writes every event as one short line so a whole sequence compares at once.
class CRecorder : public CHtmlParserCallback {
public:
    std::vector<std::wstring> events;
    CHtmlTokenizer* stopAt = nullptr; // stops the tokenizer at the first start tag

    void OnDocumentBegin(std::wstring_view) override { events.push_back(L"begin"); }
    void OnDocumentEnd() override { events.push_back(L"end"); }
    void OnStartTag(int64_t pos, const std::wstring& name) override
    {
        Add(L"S", pos, name);
        if (stopAt != nullptr)
            stopAt->Stop();
    }
    void OnStartTagEnd(int64_t pos, const std::wstring& name) override { Add(L"SE", pos, name); }
    void OnEndTag(int64_t pos, const std::wstring& name) override { Add(L"E", pos, name); }
    void OnEndTagEnd(int64_t pos, const std::wstring& name) override { Add(L"EE", pos, name); }
    void OnAttribute(const std::wstring& tag, const std::wstring& name, const std::wstring& value) override
    {
        events.push_back(L"A " + tag + L" " + name + L"=" + value);
    }

private:
    void Add(const wchar_t* kind, int64_t pos, const std::wstring& name)
    {
        events.push_back(std::wstring(kind) + L" " + std::to_wstring(pos) + L" " + name);
    }
};

std::vector<std::wstring> Scan(std::wstring_view text)
{
    CHtmlTokenizer tokenizer;
    CRecorder recorder;
    tokenizer.Run(text, &recorder);
    // Drop the document frame; it is checked separately.
    EXPECT_GE(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events.front(), L"begin");
    EXPECT_EQ(recorder.events.back(), L"end");
    return {recorder.events.begin() + 1, recorder.events.end() - 1};
}

struct TCase {
    const wchar_t* text;
    std::vector<std::wstring> events;
};

} // namespace

TEST(HtmlTokenizer, EventSequences)
{
    const std::vector<TCase> cases = {
        {L"<a href='x'>", {L"S 0 a", L"A a href=x", L"SE 11 a"}},
        {L"<br/>", {L"S 0 br", L"SE 4 br", L"E 4 br", L"EE 4 br"}},
        {L"<br />", {L"S 0 br", L"SE 5 br", L"E 5 br", L"EE 5 br"}},
        {L"</div >", {L"E 0 div", L"EE 6 div"}},
        {L"</di v>", {L"E 0 div", L"EE 6 div"}},
        {L"<!-- <b> -->", {}},
        {L"<!DOCTYPE html>", {L"S 0 !DOCTYPE", L"SE 14 !DOCTYPE"}},
        {L"<p class='a>b'>", {L"S 0 p", L"A p class=a>b", L"SE 14 p"}},
        {L"<p class=\"it's\">", {L"S 0 p", L"A p class=it's", L"SE 15 p"}},
        {L"<input disabled>", {L"S 0 input", L"SE 15 input"}},
        {L"<b>x</b>", {L"S 0 b", L"SE 2 b", L"E 4 b", L"EE 7 b"}},
        // Page text with "<" starts a tag at the next character that is not blank.
        {L"text < 3 and 4 > 2", {L"S 5 3", L"SE 15 3"}},
        {L"<a\thref='x'\nid=\"y\">", {L"S 0 a", L"A a href=x", L"A a id=y", L"SE 18 a"}},
        {L"<a href = 'x'>", {L"S 0 a", L"A a href=x", L"SE 13 a"}},
        {L"<img src='a'/>", {L"S 0 img", L"A img src=a", L"SE 13 img", L"E 13 img", L"EE 13 img"}},
        // Stray "<" characters: positions never go back before a ">" already read.
        {L"<a<b>", {L"S 0 ab", L"SE 4 ab"}},
        {L"<>b>", {}},
        {L"<a <b>c>", {L"S 0 a", L"SE 5 a"}},
        {L"<a<>/b>", {L"S 0 a", L"SE 3 a"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Scan(c.text), c.events) << c.text;
}

TEST(HtmlTokenizer, UnquotedAndValuelessAttributesKeepTheirNames)
{
    const std::vector<TCase> cases = {
        {L"<a x=1 href='u'>", {L"S 0 a", L"A a x=1", L"A a href=u", L"SE 15 a"}},
        {L"<input disabled class='x'>", {L"S 0 input", L"A input class=x", L"SE 25 input"}},
        // A slash inside an unquoted value is part of it, not a self-closing mark.
        {L"<a href=/w/x>", {L"S 0 a", L"A a href=/w/x", L"SE 12 a"}},
        {L"<a href=x/>", {L"S 0 a", L"A a href=x/", L"SE 10 a"}},
        {L"<meta content=a b=c>", {L"S 0 meta", L"A meta content=a", L"A meta b=c", L"SE 19 meta"}},
        // A quote inside an unquoted value is kept.
        {L"<a t=it's>", {L"S 0 a", L"A a t=it's", L"SE 9 a"}},
        // No blank after a closing quote: the next name still counts.
        {L"<a b='1'c='2'>", {L"S 0 a", L"A a b=1", L"A a c=2", L"SE 13 a"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Scan(c.text), c.events) << c.text;
}

TEST(HtmlTokenizer, ScriptAndStyleHoldRawText)
{
    const std::vector<TCase> cases = {
        {L"<script>var s = \"<div id='x'>\";</script><b>",
         {L"S 0 script", L"SE 7 script", L"E 31 script", L"EE 39 script", L"S 40 b", L"SE 42 b"}},
        {L"<style>a<b>{}</style>", {L"S 0 style", L"SE 6 style", L"E 13 style", L"EE 20 style"}},
        // The end tag ignores letter case and may hold blanks; the page's
        // spelling of the name is reported.
        {L"<SCRIPT type='t'>x</Script >",
         {L"S 0 SCRIPT", L"A SCRIPT type=t", L"SE 16 SCRIPT", L"E 18 Script", L"EE 27 Script"}},
        // Only the element's own end tag ends it.
        {L"<script></scripts></style><</script>",
         {L"S 0 script", L"SE 7 script", L"E 27 script", L"EE 35 script"}},
        {L"<script><!-- <b> --></script>", {L"S 0 script", L"SE 7 script", L"E 20 script", L"EE 28 script"}},
        // A self-closing script has no content.
        {L"<script/><b>", {L"S 0 script", L"SE 8 script", L"E 8 script", L"EE 8 script", L"S 9 b", L"SE 11 b"}},
        // Without its end tag the rest of the text is script.
        {L"<script><b>", {L"S 0 script", L"SE 7 script"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Scan(c.text), c.events) << c.text;
}

TEST(HtmlTokenizer, Comments)
{
    const std::vector<TCase> cases = {
        // "<!-->" is a complete, empty comment.
        {L"<!--><b>", {L"S 5 b", L"SE 7 b"}},
        {L"<!---><b>", {L"S 6 b", L"SE 8 b"}},
        {L"<!-- a -- b --><i>", {L"S 15 i", L"SE 17 i"}},
        // A comment opens even inside a quoted value; the tag begun before it
        // is dropped and the quote is forgotten at its end.
        {L"<a title='x<!--y'>z--><b>", {L"S 0 a", L"S 22 b", L"SE 24 b"}},
        // The comment test never looks before the start of the text.
        {L"-->", {}},
        {L"!--<b>", {L"S 3 b", L"SE 5 b"}},
        {L"<!-", {}},
        {L"<!--", {}},
        {L"<!-- never closed <b>", {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Scan(c.text), c.events) << c.text;
}

TEST(HtmlTokenizer, CarriageReturnIsAnOrdinaryCharacter)
{
    EXPECT_EQ(Scan(L"<a\rb>"), (std::vector<std::wstring>{L"S 0 a\rb", L"SE 4 a\rb"}));
    EXPECT_EQ(Scan(L"<a c\rd='x'>"),
              (std::vector<std::wstring>{L"S 0 a", L"A a c\rd=x", L"SE 10 a"}));
}

TEST(HtmlTokenizer, UnfinishedTagAtTheEndRaisesNothing)
{
    EXPECT_EQ(Scan(L"<a href='x"), (std::vector<std::wstring>{L"S 0 a"}));
    EXPECT_EQ(Scan(L"</div"), (std::vector<std::wstring>{}));
    EXPECT_EQ(Scan(L"<"), (std::vector<std::wstring>{}));
}

TEST(HtmlTokenizer, EmptyTextAndNullCallback)
{
    CHtmlTokenizer tokenizer;
    CRecorder recorder;
    tokenizer.Run(L"", &recorder);
    EXPECT_EQ(recorder.events, (std::vector<std::wstring>{L"begin", L"end"}));
    tokenizer.Run(L"<a>", nullptr);
    EXPECT_FALSE(tokenizer.IsRunning());
}

TEST(HtmlTokenizer, StopEndsTheScanButStillEndsTheDocument)
{
    CHtmlTokenizer tokenizer;
    CRecorder recorder;
    recorder.stopAt = &tokenizer;
    tokenizer.Run(L"<a href='x'><b></b>", &recorder);
    EXPECT_EQ(recorder.events, (std::vector<std::wstring>{L"begin", L"S 0 a", L"end"}));
    EXPECT_FALSE(tokenizer.IsRunning());

    // The next run starts with a cleared stop flag.
    CRecorder second;
    tokenizer.Run(L"<b>", &second);
    EXPECT_EQ(second.events, (std::vector<std::wstring>{L"begin", L"S 0 b", L"SE 2 b", L"end"}));
}
