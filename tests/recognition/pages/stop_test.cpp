#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

#include "recognition/pages/error_page_parser.h"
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

} // namespace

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
