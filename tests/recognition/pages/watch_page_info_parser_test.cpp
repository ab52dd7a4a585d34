/*
 * Checks the single-video info parser against two page fixtures and short inline pages. The checks
 * cover which source wins for the title, the description and the thumbnail, how page and picture
 * addresses are completed, and how Parse behaves on empty or null text, on a nested call and after
 * an earlier Stop. Most cases go through ParseItem, so each page is read by its own parser and no
 * earlier result can leak into a later case. CReentrantParser calls Parse from inside a running
 * parse to show that the second call is refused while the first runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "recognition/pages/watch_page_info_parser.h"
#include "tests/recognition/pages/fixture.h"

using tarvell::dwnld::TMediaItem;
using tarvell::dwnld::youtube::CYoutubeSingleVideoInfoHtmlParser;

namespace {

// Builds a fresh parser for each page, parses it and copies out the item. Stop is called only
// after GetItem has filled the item, so the returned values are those of a whole parse.
TMediaItem ParseItem(std::wstring_view page)
{
    CYoutubeSingleVideoInfoHtmlParser parser;
    EXPECT_TRUE(parser.Parse(page));
    TMediaItem item;
    parser.GetItem(item);
    parser.Stop();
    return item;
}

} // namespace

TEST(WatchPageInfoParser, PageWithQueryStreamMap)
{
    const std::wstring page = ReadPageFixture("watch_query.html");
    ASSERT_FALSE(page.empty());
    const TMediaItem item = ParseItem(page);
    // The title element wins over both meta titles; the SVG title of the body
    // is never taken.
    EXPECT_EQ(item.title, L"Tom & Jerry The Chase \u2013 Part 1");
    EXPECT_EQ(item.description, L"A cat & mouse chase");
    // The thumbnail link inside the content container wins over og:image; the
    // one in the head does not count.
    EXPECT_EQ(item.thumbnailUrl, L"http://i.example.com/vi/abcdefghijk/maxresdefault.jpg");
    EXPECT_EQ(item.pageUrl, L"http://www.youtube.com/watch?v=abcdefghijk");
    EXPECT_TRUE(item.sourceUrl.empty());
    EXPECT_TRUE(item.author.empty());
    EXPECT_EQ(item.lengthSeconds, 0);
}

TEST(WatchPageInfoParser, PageWithJsonStreamMap)
{
    const std::wstring page = ReadPageFixture("watch_json.html");
    ASSERT_FALSE(page.empty());
    const TMediaItem item = ParseItem(page);
    EXPECT_EQ(item.title, L"Open graph title");
    EXPECT_EQ(item.description, L"Described only by name");
    EXPECT_EQ(item.thumbnailUrl, L"http://i.example.com/vi/zyxwvutsrqp/hqdefault.jpg");
    // A site-relative address is completed with the site's own prefix.
    EXPECT_EQ(item.pageUrl, L"http://www.youtube.com/watch?v=zyxwvutsrqp");
}

TEST(WatchPageInfoParser, TitleRules)
{
    // The title element wins whether it comes before or after og:title.
    EXPECT_EQ(ParseItem(L"<head><title>A &amp; B</title><meta property='og:title' content='C'></head>").title,
              L"A & B");
    EXPECT_EQ(ParseItem(L"<head><meta property='og:title' content='C'><title>A &amp; B</title></head>").title,
              L"A & B");
    // An empty title element does not count, so og:title is used.
    EXPECT_EQ(ParseItem(L"<head><title></title><meta property='og:title' content='C'></head>").title, L"C");
    // Of two og:title metas, the first one stays.
    EXPECT_EQ(ParseItem(L"<head><meta property='og:title' content='C'><meta property='og:title' content='D'>"
                        L"</head>")
                  .title,
              L"C");
    // Markup inside a script string is no element.
    EXPECT_EQ(ParseItem(L"<head><script>document.write(\"<meta property='og:title' content='Fake'>\");</script>"
                        L"<meta property='og:title' content='Real'></head>")
                  .title,
              L"Real");
    // A head without its end tag ends where the body begins.
    EXPECT_EQ(ParseItem(L"<html><head><meta property='og:title' content='C'><body><svg><title>Icon</title>"
                        L"</svg></body>")
                  .title,
              L"C");
}

TEST(WatchPageInfoParser, DescriptionRules)
{
    // og:description wins over name='description' whichever comes first; a page with only the name
    // form still gives its content.
    EXPECT_EQ(ParseItem(L"<head><meta name='description' content='D1'></head>").description, L"D1");
    EXPECT_EQ(ParseItem(L"<head><meta name='description' content='D1'>"
                        L"<meta property='og:description' content='D2'></head>")
                  .description,
              L"D2");
    EXPECT_EQ(ParseItem(L"<head><meta property='og:description' content='D2'>"
                        L"<meta name='description' content='D1'></head>")
                  .description,
              L"D2");
}

TEST(WatchPageInfoParser, Addresses)
{
    EXPECT_EQ(ParseItem(L"<head><meta property='og:image' content=' //host/a.jpg '></head>").thumbnailUrl,
              L"http://host/a.jpg");
    EXPECT_EQ(ParseItem(L"<head><meta property='og:image' content='/vi/x/0.jpg'></head>").thumbnailUrl,
              L"http://www.youtube.com/vi/x/0.jpg");
    // Content made only of blanks gives an empty address, not a bare prefix.
    EXPECT_EQ(ParseItem(L"<head><meta property='og:url' content='   '></head>").pageUrl, L"");
    // The sizes and type of the picture are no addresses; the first address
    // of the picture stays.
    EXPECT_EQ(ParseItem(L"<head><meta property='og:image:width' content='480'>"
                        L"<meta property='og:image:type' content='image/jpeg'>"
                        L"<meta property='og:image:secure_url' content='//h/b.jpg'>"
                        L"<meta property='og:image' content='//h/a.jpg'></head>")
                  .thumbnailUrl,
              L"http://h/b.jpg");
    // Only the property attribute is matched; "og:image" standing as the content of another
    // property gives no picture.
    EXPECT_EQ(ParseItem(L"<head><meta property='x' content='og:image'></head>").thumbnailUrl, L"");
    // A full address is returned as it is, while "/" alone becomes the site prefix plus the slash.
    EXPECT_EQ(CYoutubeSingleVideoInfoHtmlParser::MakePageAddress(L"http://a/b"), L"http://a/b");
    EXPECT_EQ(CYoutubeSingleVideoInfoHtmlParser::MakePageAddress(L"/"), L"http://www.youtube.com/");
}

TEST(WatchPageInfoParser, FirstOfRepeatedMetasStays)
{
    EXPECT_EQ(ParseItem(L"<head><meta property='og:image' content='//h/a.jpg'>"
                        L"<meta property='og:image' content='//h/b.jpg'></head>")
                  .thumbnailUrl,
              L"http://h/a.jpg");
    EXPECT_EQ(ParseItem(L"<head><meta property='og:description' content='First'>"
                        L"<meta property='og:description' content='Second'></head>")
                  .description,
              L"First");
    EXPECT_EQ(ParseItem(L"<head><meta property='og:url' content='//h/1'>"
                        L"<meta property='og:url' content='//h/2'></head>")
                  .pageUrl,
              L"http://h/1");
    // The thumbnail link of the body still wins over the meta.
    EXPECT_EQ(ParseItem(L"<head><meta property='og:image' content='//h/a.jpg'>"
                        L"<meta property='og:image' content='//h/b.jpg'></head>"
                        L"<body><div id='content'><link itemprop='thumbnailUrl' href='//h/c.jpg'></div></body>")
                  .thumbnailUrl,
              L"http://h/c.jpg");
}

TEST(WatchPageInfoParser, ThumbnailLinkCountsOnlyInsideTheContentContainer)
{
    const wchar_t* link = L"<link itemprop='thumbnailUrl' href='x'>";
    EXPECT_EQ(ParseItem(std::wstring(L"<body><div id='content'>") + link + L"</div></body>").thumbnailUrl,
              L"http://x");
    EXPECT_EQ(ParseItem(std::wstring(L"<body><div id='main-content-area'><p>") + link + L"</p></div></body>")
                  .thumbnailUrl,
              L"http://x");
    EXPECT_EQ(ParseItem(std::wstring(L"<body><div id='other'>") + link + L"</div></body>").thumbnailUrl, L"");
    EXPECT_EQ(ParseItem(std::wstring(L"<div id='content'>") + link + L"</div>").thumbnailUrl, L"");
    EXPECT_EQ(ParseItem(std::wstring(L"<body><div id='content'></div>") + link + L"</body>").thumbnailUrl, L"");
}

// An empty text still returns true and leaves no title or thumbnail from the earlier page. A null
// pointer is accepted as well and also returns true.
TEST(WatchPageInfoParser, EmptyTextClearsTheEarlierPage)
{
    CYoutubeSingleVideoInfoHtmlParser parser;
    ASSERT_TRUE(parser.Parse(ReadPageFixture("watch_query.html")));
    TMediaItem item;
    parser.GetItem(item);
    ASSERT_FALSE(item.title.empty());
    EXPECT_TRUE(parser.Parse(L""));
    parser.GetItem(item);
    EXPECT_TRUE(item.title.empty());
    EXPECT_TRUE(item.thumbnailUrl.empty());
    EXPECT_TRUE(parser.Parse(static_cast<const wchar_t*>(nullptr)));
}

namespace {

// Calls Parse again from inside a running parse.
class CReentrantParser : public CYoutubeSingleVideoInfoHtmlParser {
public:
    int nestedCalls = 0;
    // Starts true so that the && chain records false if any nested Parse is refused.
    bool nestedResult = true;

private:
    // Runs while the outer Parse is still busy, so the nested call reaches the busy check.
    void OnPatternValue(int, const std::wstring&) override
    {
        ++nestedCalls;
        nestedResult = nestedResult && Parse(L"<head><title>x</title></head>");
    }
};

} // namespace

TEST(WatchPageInfoParser, SecondParseWhileBusyIsRefused)
{
    CReentrantParser parser;
    EXPECT_TRUE(parser.Parse(L"<head><title>T</title></head>"));
    // Exactly one value was seen, so the refused nested Parse produced no values of its own.
    EXPECT_EQ(parser.nestedCalls, 1);
    EXPECT_FALSE(parser.nestedResult);
    // The outer parse still clears the busy state when it ends, even though a nested call was
    // refused during it.
    EXPECT_FALSE(parser.IsBusy());
}

TEST(WatchPageInfoParser, StopKeepsWhatWasFoundAndTheNextParseRunsWhole)
{
    CYoutubeSingleVideoInfoHtmlParser parser;
    // A Stop made while no parse runs is not carried into the next Parse, which still reads the
    // title.
    parser.Stop();
    EXPECT_TRUE(parser.Parse(L"<head><title>T</title></head>"));
    TMediaItem item;
    parser.GetItem(item);
    EXPECT_EQ(item.title, L"T");
}
