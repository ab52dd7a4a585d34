/*
 * Checks the error-page parser: which div regions give an error, what code and text they give, how
 * the text is cleaned and cut, and the bounds handling of ExtractRegionText. TError pairs the code
 * with the text and has a defaulted equality, so each case is checked with one EXPECT_EQ.
 * ParseError reads every page with a fresh parser. The cases run from fixture pages to short
 * inline pages covering one rule each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/pages/youtube_error_html_parser.h"
#include "tests/recognition/pages/fixture.h"

using tarvell::dwnld::youtube::CYoutubeErrorHtmlParser;

namespace {

// A defaulted operator== compares the code first, then the text.
struct TError {
    int code;
    std::wstring text;
    bool operator==(const TError&) const = default;
};

// Lets gtest print a TError when a comparison fails. Each wide character of 128 or above is
// written as '?' because the output stream is narrow.
std::ostream& operator<<(std::ostream& os, const TError& e)
{
    std::string narrow;
    for (wchar_t c : e.text)
        narrow.push_back(c < 128 ? static_cast<char>(c) : '?');
    return os << e.code << " \"" << narrow << "\"";
}

TError ParseError(std::wstring_view page)
{
    CYoutubeErrorHtmlParser parser;
    EXPECT_TRUE(parser.Parse(page));
    // The -1 and "unset" start values differ from every expected result, so a GetError that wrote
    // nothing would fail the case.
    TError error{-1, L"unset"};
    parser.GetError(error.code, error.text);
    parser.Stop();
    return error;
}

// 'what' names the case in the failure message.
struct TCase {
    const char* what;
    std::wstring page;
    TError error;
};

} // namespace

TEST(ErrorPageParser, RegionsOfRealPages)
{
    // Verify regions and video-info text give 12100, while unavailable, error-box and alert
    // regions give 12103. Pages without a region, including both watch pages, give 0 with empty
    // text, and so does the flash page.
    const std::vector<std::pair<const char*, TError>> cases = {
        {"error_verify_details.html",
         {12100, L"This video or group may contain content that is inappropriate for some users. "
                 L"Sign in to confirm your age."}},
        {"error_verify_actions.html", {12100, L"Confirm & continue"}},
        {"error_unavailable.html", {12103, L"This video is private."}},
        {"error_box.html",
         {12103, L"The video you have requested is not available. It has been removed & cannot be shown."}},
        {"error_video_info.html", {12100, L"This video requires registration Please sign in to watch it."}},
        {"error_alert.html", {12103, L"This video has been removed by the user. Sorry about that."}},
        {"error_flash.html", {0, L""}},
        {"watch_query.html", {0, L""}},
        {"watch_json.html", {0, L""}},
    };
    for (const auto& [file, error] : cases) {
        const std::wstring page = ReadPageFixture(file);
        ASSERT_FALSE(page.empty()) << file;
        EXPECT_EQ(ParseError(page), error) << file;
    }
}

TEST(ErrorPageParser, Rules)
{
    const std::vector<TCase> cases = {
        {"private", L"<div id='unavailable-message'> This video is private. </div>", {12103, L"This video is private."}},
        {"nested div keeps the region open", L"<div class='yt-alert-message'>A<div>B</div>C</div>",
         {12103, L"A B C"}},
        {"video info outside the container", L"<div class='video-info'>X</div>", {0, L""}},
        {"video info inside the container", L"<div id='content-container'><div class='video-info'>X</div></div>",
         {12100, L"X"}},
        {"flash player text clears the result",
         L"<div id='unavailable-message'>Get the Flash Player now</div><div id='error-box'>Other</div>", {0, L""}},
        {"flash without blanks around it", L"<div id='error-box'>FlashPlayer</div>", {12103, L"FlashPlayer"}},
        {"first region to close wins",
         L"<div class='yt-alert-message'>First</div><div id='unavailable-message'>Second</div>",
         {12103, L"First"}},
        {"inner region closes first", L"<div id='verify-details'>a<div id='error-box'>inner</div>b</div>",
         {12103, L"inner"}},
        {"empty region does not block a later one", L"<div id='error-box'> <b></b> </div><div class='yt-alert-message'>Second</div>",
         {12103, L"Second"}},
        {"closed region ends the search for its element",
         L"<div id='verify-details'></div><div id='verify-details error-box'>Y</div>", {0, L""}},
        {"line breaks become blanks", L"<div id='error-box'>line1\r\nline2\n\n   line3\t.</div>",
         {12103, L"line1 line2 line3\t."}},
        {"references and escapes are decoded", L"<div id='error-box'>Tom &amp; Jerry \\u0026 &#8220;x&#8221;</div>",
         {12103, L"Tom & Jerry & \u201cx\u201d"}},
        {"only div elements count", L"<p id='error-box'>x</p><span class='yt-alert-message'>y</span>", {0, L""}},
        {"letter case of names is ignored", L"<DIV ID='Error-Box'>x</Div>", {12103, L"x"}},
        {"unclosed region gives nothing", L"<div id='error-box'>x", {0, L""}},
        {"no text", L"<html><body></body></html>", {0, L""}},
        {"markup in a script string is text",
         L"<script>var html = \"<div id=\\\"error-box\\\">Fake</div>\";</script><div>x</div>", {0, L""}},
        {"markup in a style is text", L"<style><div class='yt-alert-message'>x</div></style>", {0, L""}},
        {"a region after a script still counts",
         L"<script>if (a<b) {}</script><div id='error-box'>Real</div>", {12103, L"Real"}},
    };
    // The case name is streamed into the message so that a failure names its rule.
    for (const TCase& c : cases)
        EXPECT_EQ(ParseError(c.page), c.error) << c.what;
}

TEST(ErrorPageParser, LongTextIsCut)
{
    const std::wstring long2000(2000, L'x');
    // 2000 characters are cut to 1024: 1020 'x' followed by the four characters " ...".
    const TError error = ParseError(L"<div id='error-box'>" + long2000 + L"</div>");
    EXPECT_EQ(error.code, 12103);
    ASSERT_EQ(error.text.size(), 1024u);
    EXPECT_EQ(error.text, std::wstring(1020, L'x') + L" ...");
    // A blank at the cut is not doubled before the ellipsis.
    const std::wstring words = std::wstring(1019, L'a') + L" " + std::wstring(100, L'b');
    // The cut falls just after the blank at position 1019. That blank is dropped before " ..." is
    // added, so the result is 1019 'a' plus " ..." (1023 characters).
    EXPECT_EQ(ParseError(L"<div id='error-box'>" + words + L"</div>").text, std::wstring(1019, L'a') + L" ...");
    // A text of exactly 1024 characters stays whole.
    const std::wstring exact(1024, L'y');
    EXPECT_EQ(ParseError(L"<div id='error-box'>" + exact + L"</div>").text, exact);
}

TEST(ErrorPageParser, EmptyPageClearsTheEarlierError)
{
    CYoutubeErrorHtmlParser parser;
    ASSERT_TRUE(parser.Parse(L"<div id='error-box'>x</div>"));
    int code = 0;
    std::wstring text;
    parser.GetError(code, text);
    EXPECT_EQ(code, 12103);
    EXPECT_TRUE(parser.Parse(L""));
    parser.GetError(code, text);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(text.empty());
    // A Stop between parses does not keep the next page from being read whole.
    parser.Stop();
    EXPECT_TRUE(parser.Parse(L"<div id='error-box'>again</div>"));
    parser.GetError(code, text);
    EXPECT_EQ(text, L"again");
}

TEST(ErrorPageParser, ExtractRegionTextBounds)
{
    const std::wstring page = L"<div>abc</div>";
    // Positions 4 and 8 are the '>' of the start tag and the '<' of the end tag. Only the
    // characters strictly between them are returned, so (4, 5) gives nothing.
    EXPECT_EQ(CYoutubeErrorHtmlParser::ExtractRegionText(page, 4, 8), L"abc");
    // A negative position on either side, a begin after the end, or an empty page each give an
    // empty text.
    EXPECT_EQ(CYoutubeErrorHtmlParser::ExtractRegionText(page, -1, 8), L"");
    EXPECT_EQ(CYoutubeErrorHtmlParser::ExtractRegionText(page, 4, -1), L"");
    EXPECT_EQ(CYoutubeErrorHtmlParser::ExtractRegionText(page, 8, 4), L"");
    EXPECT_EQ(CYoutubeErrorHtmlParser::ExtractRegionText(page, 4, 5), L"");
    EXPECT_EQ(CYoutubeErrorHtmlParser::ExtractRegionText(L"", 4, 8), L"");
    // Positions past the page are cut to it.
    EXPECT_EQ(CYoutubeErrorHtmlParser::ExtractRegionText(page, 4, 1000), L"abc");
    // A begin past the page gives an empty text even when the end is clipped to the page.
    EXPECT_EQ(CYoutubeErrorHtmlParser::ExtractRegionText(page, 100, 1000), L"");
}
