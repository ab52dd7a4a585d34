#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/pages/watch_page_stream_map_parser.h"
#include "tests/recognition/pages/fixture.h"

using tarvell::dwnld::TMediaFile;
using tarvell::dwnld::youtube::CYoutubeSingleVideoFilesHtmlParser;

namespace {

std::vector<TMediaFile> ParseFiles(std::wstring_view page)
{
    CYoutubeSingleVideoFilesHtmlParser parser;
    EXPECT_TRUE(parser.Parse(page));
    std::vector<TMediaFile> files;
    const int count = parser.GetFileCount(1);
    for (int i = 0; i < count; ++i) {
        TMediaFile file;
        EXPECT_TRUE(parser.GetFile(1, i, file));
        files.push_back(file);
    }
    TMediaFile untouched;
    EXPECT_FALSE(parser.GetFile(1, count, untouched));
    EXPECT_FALSE(parser.GetFile(1, -1, untouched));
    parser.Stop();
    return files;
}

struct TExpected {
    std::wstring url;
    std::wstring itag;
    int width;
    int height;
    std::wstring mimeType;
    int format;
};

void ExpectFiles(const std::vector<TMediaFile>& files, const std::vector<TExpected>& expected)
{
    ASSERT_EQ(files.size(), expected.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i].url, expected[i].url);
        EXPECT_EQ(files[i].itag, expected[i].itag);
        EXPECT_EQ(files[i].width, expected[i].width);
        EXPECT_EQ(files[i].height, expected[i].height);
        EXPECT_EQ(files[i].mimeType, expected[i].mimeType);
        EXPECT_EQ(files[i].format, expected[i].format);
        EXPECT_EQ(files[i].formatFromType, 1);
        EXPECT_EQ(files[i].fileId, 0u);
        EXPECT_TRUE(files[i].quality.empty());
        EXPECT_TRUE(files[i].signature.empty());
        EXPECT_EQ(files[i].size, 0);
    }
}

} // namespace

TEST(WatchPageStreamMapParser, PageWithQueryStreamMap)
{
    const std::wstring page = ReadPageFixture("watch_query.html");
    ASSERT_FALSE(page.empty());
    ExpectFiles(ParseFiles(page),
                {{L"http://r1.example.com/videoplayback?id=1&itag=22", L"22", 1280, 720,
                  L"video/mp4; codecs=\"avc1.64001F, mp4a.40.2\"", 1002},
                 {L"http://r2.example.com/videoplayback?id=2", L"43", 640, 360,
                  L"video/webm; codecs=\"vp8.0, vorbis\"", 1005},
                 // Fields may stand in any order.
                 {L"http://r3.example.com/videoplayback?id=3", L"5", 320, 240, L"video/x-flv", 1008},
                 // The entry without a type gives no file; the last entry ends at
                 // the attribute's closing quote.
                 {L"http://r5.example.com/last", L"17", 176, 144, L"video/3gpp", 1009}});
}

TEST(WatchPageStreamMapParser, PageWithJsonStreamMap)
{
    const std::wstring page = ReadPageFixture("watch_json.html");
    ASSERT_FALSE(page.empty());
    ExpectFiles(ParseFiles(page),
                {// "sig" is not read: the address stays as decoded.
                 {L"http://r1.example.com/videoplayback?id=7&sig=no", L"22", 1280, 720,
                  L"video/mp4; codecs=\"avc1.64001F", 1002},
                 {L"http://r2.example.com/videoplayback?id=8", L"43", 640, 360, L"video/webm", 1005}});
}

TEST(WatchPageStreamMapParser, Entries)
{
    ExpectFiles(ParseFiles(L"fmt_stream_map=url%3Da%26itag%3D22%26type%3Dvideo%252Fmp4%2C"),
                {{L"a", L"22", 1280, 720, L"video/mp4", 1002}});
    ExpectFiles(ParseFiles(L"x fmt_stream_map=itag=18&type=video%2Fmp4&url=b,"),
                {{L"b", L"18", 480, 360, L"video/mp4", 1002}});
    // Keys and equals forms ignore the case of A-Z.
    ExpectFiles(ParseFiles(L"fmt_stream_map=URL%3da%26ITAG\\u003D999%26Type=video%2Fogg,"),
                {{L"a", L"999", 0, 0, L"video/ogg", 1003}});
    // Without "type", or without "itag", no file.
    ExpectFiles(ParseFiles(L"fmt_stream_map=url=a&itag=22,url=b&type=video/mp4,"), {});
    // After an entry closed by "}" no further entry is read.
    ExpectFiles(ParseFiles(L"fmt_stream_map=url=a&itag=18&type=video/mp4}url=b&itag=18&type=video/mp4,"),
                {{L"a", L"18", 480, 360, L"video/mp4", 1002}});
    // The last entry ends with the map: a map of one entry gives its file.
    ExpectFiles(ParseFiles(L"fmt_stream_map=url=a&itag=18&type=video/mp4"),
                {{L"a", L"18", 480, 360, L"video/mp4", 1002}});
    // A key inside another field's value is part of that value.
    ExpectFiles(ParseFiles(L"fmt_stream_map=url=h%3Fitag%3D5&itag=22&type=video/mp4,"),
                {{L"h?itag=5", L"22", 1280, 720, L"video/mp4", 1002}});
    // "+" in a type is a space at every level, as in the answer.
    ExpectFiles(ParseFiles(L"fmt_stream_map=url=a&itag=18&type=video%2Fmp4%3B+codecs%3D%22x%22,"),
                {{L"a", L"18", 480, 360, L"video/mp4; codecs=\"x\"", 1002}});
    // Only the first key of the query form is read.
    ExpectFiles(ParseFiles(L"fmt_stream_map=nothing}fmt_stream_map=url=a&itag=18&type=video/mp4,"), {});
}

TEST(WatchPageStreamMapParser, JsonForm)
{
    ExpectFiles(ParseFiles(L"\"fmt_stream_map\": \"itag=43\\u0026url=c\\u0026type=video/webm\""),
                {{L"c", L"43", 640, 360, L"video/webm", 1005}});
    // The map must begin with a quote; the search goes on after a key that
    // is not followed by one.
    ExpectFiles(ParseFiles(L"\"fmt_stream_map\": null, \"fmt_stream_map\":\n\t\"url=d\\u0026itag=5"
                           L"\\u0026type=video/x-flv\"}"),
                {{L"d", L"5", 320, 240, L"video/x-flv", 1008}});
    // The JSON form is read only when the query form gave no file.
    ExpectFiles(ParseFiles(L"fmt_stream_map=url=a&itag=18&type=video/mp4} "
                           L"\"fmt_stream_map\":\"url=c\\u0026itag=43\\u0026type=video/webm\""),
                {{L"a", L"18", 480, 360, L"video/mp4", 1002}});
}

TEST(WatchPageStreamMapParser, MapEndsWhereItsStringEnds)
{
    // The lists after the map (video-only adaptive streams and the like)
    // never become files.
    ExpectFiles(ParseFiles(L"{\"fmt_stream_map\": \"url=a\\u0026itag=18\\u0026type=video/mp4\", "
                           L"\"adaptive_fmts\": \"url=b\\u0026itag=137\\u0026type=video/mp4\"}"),
                {{L"a", L"18", 480, 360, L"video/mp4", 1002}});
    ExpectFiles(ParseFiles(L"<embed flashvars=\"fmt_stream_map=url%3Da%26itag%3D18%26type%3Dvideo%252Fmp4\">"
                           L"<script>var a = 'adaptive_fmts=url%3Db%26itag%3D137%26type%3Dvideo%252Fmp4,';</script>"),
                {{L"a", L"18", 480, 360, L"video/mp4", 1002}});
}

TEST(WatchPageStreamMapParser, EmptyTextClearsTheEarlierList)
{
    CYoutubeSingleVideoFilesHtmlParser parser;
    ASSERT_TRUE(parser.Parse(ReadPageFixture("watch_query.html")));
    EXPECT_EQ(parser.GetFileCount(1), 4);
    EXPECT_TRUE(parser.Parse(L""));
    EXPECT_EQ(parser.GetFileCount(1), 0);
    EXPECT_TRUE(parser.Parse(L"<html>no map</html>"));
    EXPECT_EQ(parser.GetFileCount(7), 0);
}

TEST(WatchPageStreamMapParser, LongPageWithManyKeysIsReadWhole)
{
    // Thousands of entries and keys without values: every one is passed over
    // once and every complete entry gives its file.
    std::wstring page = L"fmt_stream_map=";
    for (int i = 0; i < 20000; ++i)
        page += L"url&itag&type&url=u" + std::to_wstring(i) + L"&itag=18&type=video/mp4,";
    CYoutubeSingleVideoFilesHtmlParser parser;
    ASSERT_TRUE(parser.Parse(page));
    EXPECT_EQ(parser.GetFileCount(1), 20000);
    TMediaFile file;
    ASSERT_TRUE(parser.GetFile(1, 19999, file));
    EXPECT_EQ(file.url, L"u19999");
}
