#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

#include "recognition/pages/youtube_error_html_parser.h"
#include "recognition/pages/watch_page_info_parser.h"
#include "recognition/pages/watch_page_stream_map_parser.h"

using namespace tarvell::dwnld;
using namespace tarvell::dwnld::youtube;

namespace {

// Holds the parse at its first value until the test has called Stop from
// another thread.
class CGatedParser : public CYoutubeSingleVideoInfoHtmlParser {
public:
    std::latch reached{1};
    std::latch go{1};
    int values = 0;

private:
    void OnPatternValue(int, const std::wstring&) override
    {
        if (++values == 1) {
            reached.count_down();
            go.wait();
        }
    }
};

std::wstring ManyTitles(int count)
{
    std::wstring page = L"<head>";
    for (int i = 0; i < count; ++i)
        page += L"<title>" + std::to_wstring(i) + L"</title>";
    return page + L"</head>";
}

std::wstring ManyDivs(int count)
{
    std::wstring page;
    for (int i = 0; i < count; ++i)
        page += L"<div>" + std::to_wstring(i) + L"</div>";
    return page;
}

// Holds the error parser at its first element end until the test has
// stopped it from another thread.
class CGatedErrorParser : public CYoutubeErrorHtmlParser {
public:
    std::latch reached{1};
    std::latch go{1};
    int ends = 0;

private:
    void OnElementEnd(int64_t, int64_t, const std::wstring&) override
    {
        if (++ends == 1) {
            reached.count_down();
            go.wait();
        }
    }
};

// A stop that lands after Parse has begun but before the tokenizer has
// started its scan: only the parser's own flag is set by then, because the
// tokenizer clears its flag when the scan starts.
class CEarlyStopInfoParser : public CYoutubeSingleVideoInfoHtmlParser {
public:
    int values = 0;

private:
    void OnDocumentBegin(std::wstring_view text) override
    {
        CParserBase::Stop();
        CYoutubeSingleVideoInfoHtmlParser::OnDocumentBegin(text);
    }
    void OnPatternValue(int, const std::wstring&) override { ++values; }
};

class CEarlyStopErrorParser : public CYoutubeErrorHtmlParser {
public:
    int begins = 0;

private:
    void OnDocumentBegin(std::wstring_view text) override
    {
        CParserBase::Stop();
        CYoutubeErrorHtmlParser::OnDocumentBegin(text);
    }
    void OnElementBegin(int64_t, int64_t, const std::wstring&, tarvell::html::CHtmlAttributeProvider*) override
    {
        ++begins;
    }
};

// Parses on a worker, stops through the base pointer the recognizer holds
// once the parser has reached its gate, and answers how far the scan went.
template <typename TParser>
int StopThroughBaseWhileGated(TParser& parser, const std::wstring& page, int TParser::*count)
{
    CParserBase* base = &parser;
    bool result = false;
    std::thread worker([&] { result = parser.Parse(page); });
    parser.reached.wait();
    base->Stop();
    parser.go.count_down();
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_FALSE(base->IsBusy());
    return parser.*count;
}

} // namespace

TEST(PageParserStop, StopThroughTheBaseReachesTheTokenizer)
{
    CGatedParser info;
    EXPECT_EQ(StopThroughBaseWhileGated(info, ManyTitles(1000), &CGatedParser::values), 1);
    CGatedErrorParser errors;
    EXPECT_EQ(StopThroughBaseWhileGated(errors, ManyDivs(1000), &CGatedErrorParser::ends), 1);
}

TEST(PageParserStop, StopBeforeTheScanStartsIsNotLost)
{
    CEarlyStopInfoParser info;
    EXPECT_TRUE(info.Parse(ManyTitles(100)));
    EXPECT_EQ(info.values, 0);
    CEarlyStopErrorParser errors;
    EXPECT_TRUE(errors.Parse(ManyDivs(100)));
    EXPECT_EQ(errors.begins, 0);
}

TEST(PageParserStop, StopFromAnotherThreadEndsTheScanBeforeTheNextValue)
{
    CGatedParser parser;
    const std::wstring page = ManyTitles(1000);
    bool result = false;
    std::thread worker([&] { result = parser.Parse(page); });
    parser.reached.wait();
    parser.Stop();
    parser.go.count_down();
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(parser.values, 1);
    EXPECT_FALSE(parser.IsBusy());
}

TEST(PageParserStop, StopRacesWithParseAndTheNextParseRunsWhole)
{
    // The stop may land before, during or after the scan; whatever it hits,
    // the parse ends, reports success and the next parse reads everything.
    std::wstring map = L"fmt_stream_map=";
    for (int i = 0; i < 5000; ++i)
        map += L"url=u&itag=18&type=video/mp4,";
    std::wstring errorPage;
    for (int i = 0; i < 2000; ++i)
        errorPage += L"<div><p>x</p></div>";
    errorPage += L"<div id='error-box'>late</div>";

    for (int round = 0; round < 20; ++round) {
        CYoutubeSingleVideoFilesHtmlParser files;
        CYoutubeErrorHtmlParser errors;
        std::latch start(2);
        bool filesResult = false, errorsResult = false;
        std::thread worker([&] {
            start.arrive_and_wait();
            filesResult = files.Parse(map);
            errorsResult = errors.Parse(errorPage);
        });
        start.arrive_and_wait();
        files.Stop();
        errors.Stop();
        worker.join();
        EXPECT_TRUE(filesResult);
        EXPECT_TRUE(errorsResult);
        EXPECT_LE(files.GetFileCount(1), 5000);

        ASSERT_TRUE(files.Parse(map));
        EXPECT_EQ(files.GetFileCount(1), 5000);
        ASSERT_TRUE(errors.Parse(errorPage));
        int code = 0;
        std::wstring text;
        errors.GetError(code, text);
        EXPECT_EQ(text, L"late");
    }
}
