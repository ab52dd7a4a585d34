/*
 * Tests the get_video_info answer parser. It reads item fields and a stream map of file entries
 * from query-form or JSON-form answers. Every Parse replaces the previous result, so most tests
 * reuse one parser and check that nothing carries over. The helpers read item 0 and the files
 * listed through GetFileCount(1) and GetFile(1, i). Further tests cover agreement with the
 * watch-page parser on the same map text, the itag frame-size table, and how Parse behaves while
 * the parser is busy or stopped from another thread.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <sstream>
#include <thread>

#include "core/util/text_utils.h"
#include "recognition/pages/watch_page_stream_map_parser.h"
#include "recognition/youtube/youtube_get_video_info_parser.h"

using tarvell::dwnld::TMediaFile;
using tarvell::dwnld::TMediaItem;
using tarvell::dwnld::youtube::CYoutubeGetVideoInfoParser;
using tarvell::dwnld::youtube::CYoutubeSingleVideoFilesHtmlParser;
using tarvell::dwnld::youtube::GetFrameSizeByItag;

namespace {

// The root comes from CLIPVANE_SOURCE_DIR, or "." when it is unset. A file that cannot be opened
// fails the test but still returns whatever was read, which is empty.
std::wstring LoadFixture(const char* name)
{
    const char* root = std::getenv("CLIPVANE_SOURCE_DIR");
    std::string path = std::string(root != nullptr ? root : ".") + "/tests/recognition/youtube/fixtures/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream ss;
    ss << in.rdbuf();
    return tarvell::util::Utf8ToWide(ss.str());
}

// Fails the test when item 0 is absent and returns a default item.
TMediaItem ItemOf(CYoutubeGetVideoInfoParser& p)
{
    TMediaItem item;
    EXPECT_TRUE(p.GetItem(0, item));
    return item;
}

// Copies the files in the order the parser reports them, so tests can compare by index.
std::vector<TMediaFile> FilesOf(CYoutubeGetVideoInfoParser& p)
{
    std::vector<TMediaFile> files;
    for (int i = 0; i < p.GetFileCount(1); ++i) {
        TMediaFile f;
        EXPECT_TRUE(p.GetFile(1, i, f));
        files.push_back(f);
    }
    return files;
}

// Lets a test hold the parser busy, as a Parse running on another thread does.
class CHeldParser : public CYoutubeGetVideoInfoParser {
public:
    // Calls BeginParse directly, so the parser stays busy without a Parse running. The test
    // expects true on an idle parser. Release must follow, or later Parse calls are refused.
    bool Hold() { return BeginParse(); }
    void Release() { EndParse(); }
};

} // namespace

TEST(VideoInfoParser, ItemFieldGrammar)
{
    struct Case {
        const wchar_t* answer;
        const wchar_t* title;
    } cases[] = {
        {L"title=A%2520B&", L"A B"},
        {L"title=A%25B&", L"A%B"},
        {L"title=A+B&", L"A B"},             // form-encoded: "+" is a space
        {L"title=A%2BB&", L"A+B"},           // an encoded plus stays a plus
        {L"TITLE%3dX&", L"X"},
        {L"title\\u003dX&", L"X"},
        {L"title&x=1", L""},                 // no equals: nothing read
        {L"title=First&title=Second", L"Second"},
        {L"title=a,b", L"a"},
        {L"title=a%2Cb", L"a"},
        {L"title=a\\u0026b", L"a"},
        {L"title=Caf%C3%A9", L"Caf\u00e9"},   // bytes read as UTF-8
        {L"title=%FFx", L"\ufffdx"},
        {L"title=\u00e9t\u00e9", L"\u00e9t\u00e9"},
        {L"title=", L""},
    };
    // The file count of 0 after each case shows the map of an earlier answer does not survive a
    // new Parse.
    CYoutubeGetVideoInfoParser p;
    for (const auto& c : cases) {
        ASSERT_TRUE(p.Parse(c.answer)) << c.answer;
        EXPECT_EQ(ItemOf(p).title, c.title) << c.answer;
        EXPECT_EQ(p.GetFileCount(0), 0) << c.answer;
    }
}

TEST(VideoInfoParser, OtherItemFields)
{
    CYoutubeGetVideoInfoParser p;
    // Leading spaces are skipped and trailing text is ignored, so " -7x" gives -7. Text with no
    // digits gives 0, and an overflow is clamped to INT_MAX.
    struct Case { const wchar_t* answer; std::int64_t length; } lengths[] = {
        {L"length_seconds=213&", 213},
        {L"length_seconds=abc", 0},
        {L"length_seconds= -7x", -7},
        {L"length_seconds=99999999999", INT_MAX},
        {L"x=1", 0},
    };
    for (const auto& c : lengths) {
        ASSERT_TRUE(p.Parse(c.answer));
        EXPECT_EQ(ItemOf(p).lengthSeconds, c.length) << c.answer;
    }

    // video_id lands in description. In tags, "+" becomes a space and an encoded comma becomes a
    // comma, but in thumbnail_url "+" is kept.
    ASSERT_TRUE(p.Parse(L"video_id=abc&author=J%C3%BCrgen+M&keywords=a,b+c%2Cd&thumbnail_url=http%3A%2F%2Fh%2Fa+b.jpg"));
    const TMediaItem item = ItemOf(p);
    EXPECT_EQ(item.description, L"abc");
    EXPECT_EQ(item.author, L"J\u00fcrgen M");
    EXPECT_EQ(item.tags, L"a,b c,d");  // keywords end only at "&"
    EXPECT_EQ(item.thumbnailUrl, L"http://h/a+b.jpg"); // no space made in an address
    EXPECT_EQ(item.itemId, 0u);
    EXPECT_TRUE(item.sourceUrl.empty());
}

TEST(VideoInfoParser, NoKeyEmptyTextAndProviderContract)
{
    CYoutubeGetVideoInfoParser p;
    // There is always exactly one item, even before any Parse or when the answer has no known key.
    EXPECT_EQ(p.GetItemCount(), 1); // before any Parse too
    ASSERT_TRUE(p.Parse(L"fmt_stream_map=url%3Da&title=T"));
    EXPECT_EQ(p.GetFileCount(0), 1);

    // A new Parse with no fields clears the title and files of the one before.
    ASSERT_TRUE(p.Parse(L"nothing=here"));
    EXPECT_EQ(p.GetItemCount(), 1);
    EXPECT_TRUE(ItemOf(p).title.empty());
    EXPECT_EQ(p.GetFileCount(0), 0);

    ASSERT_TRUE(p.Parse(L"fmt_stream_map=url%3Da&title=T"));
    // Empty and null input both succeed and clear the previous result.
    ASSERT_TRUE(p.Parse(L""));
    EXPECT_TRUE(ItemOf(p).title.empty());
    EXPECT_EQ(p.GetFileCount(0), 0);
    ASSERT_TRUE(p.Parse(static_cast<const wchar_t*>(nullptr)));

    TMediaItem item;
    item.title = L"untouched";
    // Only index 0 and id 0 exist. Any other index, a negative one or a null search text returns
    // false.
    EXPECT_FALSE(p.GetItem(1, item));
    EXPECT_FALSE(p.GetItem(-1, item));
    EXPECT_TRUE(p.GetItemById(0, item));
    EXPECT_FALSE(p.GetItemById(1, item));
    TMediaFile file;
    EXPECT_FALSE(p.GetFile(0, 0, file));
    EXPECT_FALSE(p.GetFile(0, -1, file));
    EXPECT_FALSE(p.FindItem(nullptr, item));
}

TEST(VideoInfoParser, QueryMapEntries)
{
    // Address and signature are decoded twice. For example, "a%252Fb" becomes "a/b". The signature
    // is joined with "?" when the address has none, with "&" after an existing query, and onto an
    // existing trailing "?" or "&" without adding one. A non-blank sig wins over signature, and a
    // blank one falls back to it. Each "url" field starts an entry, and entries without an address
    // are dropped. The itag is kept as text, while the frame size uses its leading number, so
    // "22abc" gives 1280x720.
    struct Case {
        const wchar_t* answer;
        int count;
        const wchar_t* url;   // of the first file
        const wchar_t* itag;
        int width, height;
    } cases[] = {
        {L"url_encoded_fmt_stream_map=url%3Da%252Fb%26itag%3D22%26sig%3DS%2C", 1, L"a/b?signature=S", L"22", 1280, 720},
        {L"fmt_stream_map=url%3Da%252Fb%253Fx%253D1%26sig%3DS", 1, L"a/b?x=1&signature=S", L"", 0, 0},
        {L"fmt_stream_map=url%3Da%252Fb%253F%26sig%3DS", 1, L"a/b?signature=S", L"", 0, 0},
        {L"fmt_stream_map=url%3D%2520a%252Fb%2526%2520%26sig%3DS", 1, L"a/b&signature=S", L"", 0, 0},
        {L"fmt_stream_map=url%3Da%26sig%3DS1%26signature%3DS2", 1, L"a?signature=S1", L"", 0, 0},
        {L"fmt_stream_map=url%3Da%26sig%3D  %26signature%3DS2", 1, L"a?signature=S2", L"", 0, 0},
        {L"fmt_stream_map=url%3Da%26sig%3D%2520%26signature%3DS2", 1, L"a?signature=%2520", L"", 0, 0}, // taken as sent
        {L"fmt_stream_map=url%3Da%26signature%3D", 1, L"a", L"", 0, 0},
        // a field before "url" belongs to no entry
        {L"fmt_stream_map=itag%3D22%26url%3Da", 1, L"a", L"", 0, 0},
        // the last entry ends with the map
        {L"fmt_stream_map=url%3Da%2Curl%3Db%26itag%3D85", 2, L"a", L"", 0, 0},
        // a later key of the answer never becomes an entry
        {L"fmt_stream_map=url%3Da&thumbnail_url=http%3A%2F%2Fx&iurl=y", 1, L"a", L"", 0, 0},
        // an entry without an address gives no file
        {L"fmt_stream_map=url%3D%26itag%3D22%2Curl%3Db", 1, L"b", L"", 0, 0},
        {L"fmt_stream_map=url%3D%2520%2Curl%3D", 0, L"", L"", 0, 0},
        {L"fmt_stream_map=ur", 0, L"", L"", 0, 0},
        {L"fmt_stream_map=", 0, L"", L"", 0, 0},
        {L"x_fmt_stream_map=url%3Dz\\u0026amp;url%3Dw", 2, L"z", L"", 0, 0},
        {L"fmt_stream_map=url%3Da%26itag%3D22abc", 1, L"a", L"22abc", 1280, 720},
        {L"fmt_stream_map=url%3Da%26itag%3D103", 1, L"a", L"103", 0, 0},
        {L"fmt_stream_map=url%3Da%26itag%3D-5", 1, L"a", L"-5", 0, 0},
        {L"fmt_stream_map=url%3Da%26itag%3D99999999999", 1, L"a", L"99999999999", 0, 0},
    };
    // One parser serves every case, so each count also shows that earlier results were cleared.
    CYoutubeGetVideoInfoParser p;
    for (const auto& c : cases) {
        ASSERT_TRUE(p.Parse(c.answer)) << c.answer;
        const auto files = FilesOf(p);
        ASSERT_EQ(static_cast<int>(files.size()), c.count) << c.answer;
        if (files.empty())
            continue;
        EXPECT_EQ(files[0].url, c.url) << c.answer;
        EXPECT_EQ(files[0].itag, c.itag) << c.answer;
        EXPECT_EQ(files[0].width, c.width) << c.answer;
        EXPECT_EQ(files[0].height, c.height) << c.answer;
        // fileId and size are never filled from the map.
        EXPECT_EQ(files[0].fileId, 0u);
        EXPECT_EQ(files[0].size, 0);
    }
}

TEST(VideoInfoParser, JsonMapEntries)
{
    CYoutubeGetVideoInfoParser p;
    // A field value never takes in the quote that closes the map.
    ASSERT_TRUE(p.Parse(L"{\"fmt_stream_map\": \"url=a\\u0026quality=hd720\"}"));
    auto files = FilesOf(p);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].quality, L"hd720");

    // Only read when the query form gave no file.
    ASSERT_TRUE(p.Parse(L"fmt_stream_map=url%3Dq&x={\"fmt_stream_map\": \"url=j\"}"));
    files = FilesOf(p);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].url, L"q");

    // The map must be a string; the search goes on after anything else.
    ASSERT_TRUE(p.Parse(L"\"fmt_stream_map\": [1], \"fmt_stream_map\":\n \"url=b,url=c\", \"thumbnail_url\": \"x\""));
    files = FilesOf(p);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].url, L"b");
    EXPECT_EQ(files[1].url, L"c");

    // The map's own escaped quote does not end it.
    ASSERT_TRUE(p.Parse(L"\"fmt_stream_map\": \"url=b\\\"x,url=c\""));
    // Two entries show the escaped quote was read as part of the string.
    EXPECT_EQ(p.GetFileCount(0), 2);
}

TEST(VideoInfoParser, AddressesKeepBytesThatAreNotUtf8)
{
    // After the second decoding pass, bytes that do not form UTF-8 stay as "%XX" with their
    // original letter case, while a valid pair such as "%C3%A9" becomes é. In the JSON case, "%E9"
    // is followed by "t", which is no continuation byte, so both escapes stay.
    struct Case { const wchar_t* answer; const wchar_t* url; } cases[] = {
        // a lone byte left by the first pass stays encoded in the second
        {L"fmt_stream_map=url%3Dhttp%253A%252F%252Fh%252Fa%2580b", L"http://h/a%80b"},
        {L"fmt_stream_map=url%3Dh%252F%25ff%25C3", L"h/%ff%C3"},
        // valid UTF-8 is still joined into its character
        {L"fmt_stream_map=url%3Dh%252F%25C3%25A9%25FF", L"h/\u00e9%FF"},
        {L"{\"fmt_stream_map\": \"url=h%2F%E9t%E9\"}", L"h/%E9t%E9"},
    };
    CYoutubeGetVideoInfoParser p;
    for (const auto& c : cases) {
        ASSERT_TRUE(p.Parse(c.answer)) << c.answer;
        const auto files = FilesOf(p);
        ASSERT_EQ(files.size(), 1u) << c.answer;
        EXPECT_EQ(files[0].url, c.url) << c.answer;
    }
    // The thumbnail address follows the same rule, so "%FF" stays encoded.
    ASSERT_TRUE(p.Parse(L"thumbnail_url=http%3A%2F%2Fh%2F%FF.jpg&"));
    EXPECT_EQ(ItemOf(p).thumbnailUrl, L"http://h/%FF.jpg");
}

TEST(StreamMap, AnswerAndPageGiveTheSameFiles)
{
    // One map text, read by both parsers: every file the page gives, the
    // answer gives too, with the same address, stream number and type.
    const wchar_t* maps[] = {
        L"fmt_stream_map=url%3Dh%252Fa%26itag%3D22%26type%3Dvideo%252Fmp4%253B%2Bcodecs%253D%2522x%2522%2C"
        L"url%3Dh%252Fb%26itag%3D18%26type%3Dvideo%252Fmp4",
        L"fmt_stream_map=url%3Dh%252Fa%253Fitag%253D5%26itag%3D43%26type%3Dvideo%252Fwebm",
        L"fmt_stream_map=url%3Dh%252F%2580%26itag%3D5%26type%3Dvideo%252Fx-flv",
        L"{\"fmt_stream_map\": \"url=h%2Fa\\u0026itag=22\\u0026type=video%2Fmp4%3B+codecs%3Dx,"
        L"url=h%2Fb\\u0026itag=18\\u0026type=video%2Fmp4\", "
        L"\"adaptive_fmts\": \"url=h%2Fc\\u0026itag=137\\u0026type=video%2Fmp4\"}",
        L"{\"fmt_stream_map\": \"url=h%2Fa\\u0026itag=22\\u0026type=video/mp4\"}",
    };
    for (const wchar_t* map : maps) {
        CYoutubeGetVideoInfoParser answer;
        CYoutubeSingleVideoFilesHtmlParser page;
        ASSERT_TRUE(answer.Parse(map));
        ASSERT_TRUE(page.Parse(map));
        const auto fromAnswer = FilesOf(answer);
        // The page parser must find at least one file, so the comparison below cannot pass on two
        // empty results.
        ASSERT_GT(page.GetFileCount(1), 0) << map;
        ASSERT_EQ(static_cast<int>(fromAnswer.size()), page.GetFileCount(1)) << map;
        for (int i = 0; i < page.GetFileCount(1); ++i) {
            TMediaFile fromPage;
            ASSERT_TRUE(page.GetFile(1, i, fromPage));
            // Files are matched by index, so the two parsers must also agree on order.
            const TMediaFile& a = fromAnswer[static_cast<std::size_t>(i)];
            EXPECT_EQ(fromPage.url, a.url) << map;
            EXPECT_EQ(fromPage.itag, a.itag) << map;
            EXPECT_EQ(fromPage.mimeType, a.mimeType) << map;
            EXPECT_EQ(fromPage.format, a.format) << map;
            EXPECT_EQ(fromPage.width, a.width) << map;
            // Neither parser takes the itag 137 entry of adaptive_fmts.
            EXPECT_NE(fromPage.itag, L"137") << map;
        }
    }
}

TEST(VideoInfoParser, RealisticQueryAnswer)
{
    CYoutubeGetVideoInfoParser p;
    ASSERT_TRUE(p.Parse(LoadFixture("answer_query_map.txt")));
    const TMediaItem item = ItemOf(p);
    EXPECT_EQ(item.title, L"Caf\u00e9 m\u00fasica \u2013 ao vivo + extras");
    EXPECT_EQ(item.author, L"J\u00fcrgen M\u00fcller");
    EXPECT_EQ(item.tags, L"caf\u00e9,m\u00fasica ao vivo,live");
    EXPECT_EQ(item.lengthSeconds, 213);
    EXPECT_EQ(item.description, L"abcDEF12345");
    EXPECT_EQ(item.thumbnailUrl, L"http://i1.example.test/vi/abcDEF12345/default.jpg");

    const auto files = FilesOf(p);
    ASSERT_EQ(files.size(), 3u); // adaptive_fmts and thumbnail_url add nothing
    EXPECT_EQ(files[0].url,
              L"http://r1---sn-a.example.test/videoplayback?id=0123&itag=22&sparams=id%2Citag%2Cexpire"
              L"&expire=1356998400&signature=5A1B.C2D3E4");
    // The type is fully decoded, including its quoted codecs list.
    EXPECT_EQ(files[0].mimeType, L"video/mp4; codecs=\"avc1.64001F, mp4a.40.2\"");
    EXPECT_EQ(files[0].format, 1002);
    EXPECT_EQ(files[0].quality, L"hd720");
    EXPECT_EQ(files[0].itag, L"22");
    // The signature is kept as its own field as well as being appended to the address.
    EXPECT_EQ(files[0].signature, L"5A1B.C2D3E4");
    EXPECT_EQ(files[0].width, 1280);
    EXPECT_EQ(files[0].height, 720);

    EXPECT_EQ(files[1].url, L"http://r1---sn-a.example.test/videoplayback?id=0123&itag=43&signature=6B2C.D3E4F5");
    EXPECT_EQ(files[1].mimeType, L"video/webm; codecs=\"vp8.0, vorbis\"");
    EXPECT_EQ(files[1].format, 1005);
    EXPECT_EQ(files[1].width, 640);

    EXPECT_EQ(files[2].url, L"http://r1---sn-a.example.test/videoplayback?id=0123&itag=18&signature=7C3D.E4F5A6");
    EXPECT_EQ(files[2].itag, L"18");
    EXPECT_EQ(files[2].width, 480);
    EXPECT_EQ(files[2].height, 360);
}

TEST(VideoInfoParser, RealisticJsonAnswer)
{
    CYoutubeGetVideoInfoParser p;
    ASSERT_TRUE(p.Parse(LoadFixture("answer_json_map.txt")));
    const TMediaItem item = ItemOf(p);
    EXPECT_EQ(item.title, L"\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440 (live)");
    EXPECT_EQ(item.author, L"Zo\u00eb \u00c5ngstr\u00f6m");
    EXPECT_EQ(item.tags, L"\u043c\u0443\u0437\u044b\u043a\u0430,live");
    EXPECT_EQ(item.lengthSeconds, 95);
    EXPECT_EQ(item.thumbnailUrl, L"http://i2.example.test/vi/Zz_9-xY0aBc/default.jpg");

    const auto files = FilesOf(p);
    ASSERT_EQ(files.size(), 2u); // the JSON's thumbnail_url is past the map's end
    // "itag" inside the address is part of the address, not the entry's field.
    EXPECT_EQ(files[0].url, L"http://r2.example.test/videoplayback?id=77&itag=43&signature=AB12.CD34");
    EXPECT_EQ(files[0].itag, L"43");
    EXPECT_EQ(files[0].format, 1005);
    EXPECT_EQ(files[0].quality, L"medium");
    EXPECT_EQ(files[1].url, L"http://r2.example.test/videoplayback?id=77&itag=22&signature=EF56.7890");
    EXPECT_EQ(files[1].signature, L"EF56.7890");
    EXPECT_EQ(files[1].format, 1002);
    EXPECT_EQ(files[1].width, 1280);
}

TEST(VideoInfoParser, ItagTableBounds)
{
    // Only the listed itags 5, 6, 17, 38, 85 and 102 have sizes. Neighbours such as 4, 7 and 103
    // return false, as do negative and extreme values.
    struct Case { int itag; bool ok; int w, h; } cases[] = {
        {INT_MIN, false, -1, -1}, {-1, false, -1, -1}, {0, false, -1, -1}, {4, false, -1, -1},
        {5, true, 320, 240}, {6, true, 480, 360}, {7, false, -1, -1}, {17, true, 176, 144},
        {38, true, 4096, 3072}, {85, true, 960, 520}, {102, true, 1280, 720},
        {103, false, -1, -1}, {999, false, -1, -1}, {INT_MAX, false, -1, -1},
    };
    for (const auto& c : cases) {
        // Preset to -1 to show that a false return leaves both outputs unchanged.
        int w = -1, h = -1;
        EXPECT_EQ(GetFrameSizeByItag(c.itag, w, h), c.ok) << c.itag;
        EXPECT_EQ(w, c.w) << c.itag;
        EXPECT_EQ(h, c.h) << c.itag;
    }
}

TEST(VideoInfoParser, RefusedWhileBusyAndStopForgottenAtStart)
{
    CHeldParser p;
    ASSERT_TRUE(p.Parse(L"title=Kept&fmt_stream_map=url%3Da"));
    // While held, Parse refuses even empty input and keeps the previous title and file.
    ASSERT_TRUE(p.Hold());
    EXPECT_FALSE(p.Parse(L"title=Other"));
    EXPECT_FALSE(p.Parse(L""));
    EXPECT_EQ(ItemOf(p).title, L"Kept");
    EXPECT_EQ(p.GetFileCount(0), 1);
    p.Release();

    p.Stop(); // a stop before Parse is forgotten
    // Both files are taken, so the earlier Stop did not cut this parse short.
    ASSERT_TRUE(p.Parse(L"title=New&fmt_stream_map=url%3Da%2Curl%3Db"));
    EXPECT_EQ(ItemOf(p).title, L"New");
    EXPECT_EQ(p.GetFileCount(0), 2);
}

TEST(VideoInfoParser, StopFromAnotherThreadKeepsOnlyWholeFiles)
{
    // A long map; the stop lands somewhere inside it. Whatever was taken
    // must be whole entries equal to those of an undisturbed parse.
    std::wstring answer = L"title=T&fmt_stream_map=";
    for (int i = 0; i < 300; ++i)
        answer += L"url%3Dhttp%253A%252F%252Fh%252F" + std::to_wstring(i) + L"%26itag%3D22%26sig%3DS" +
                  std::to_wstring(i) + L"%2C";
    CYoutubeGetVideoInfoParser reference;
    ASSERT_TRUE(reference.Parse(answer));
    const auto all = FilesOf(reference);
    ASSERT_EQ(all.size(), 300u);

    // Repeated so the stop lands at different points in the map.
    for (int round = 0; round < 20; ++round) {
        CYoutubeGetVideoInfoParser p;
        // done lets the stopper stop waiting when Parse finishes before IsBusy is ever seen true.
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            // A stop before Parse starts would be forgotten: wait until it runs.
            while (!p.IsBusy() && !done.load())
                std::this_thread::yield();
            p.Stop();
        });
        // Parse returns true whether or not it was stopped.
        EXPECT_TRUE(p.Parse(answer));
        done.store(true);
        stopper.join();
        const auto files = FilesOf(p);
        // The kept files must be a prefix of the undisturbed result, field for field.
        ASSERT_LE(files.size(), all.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].url, all[i].url);
            EXPECT_EQ(files[i].signature, all[i].signature);
            EXPECT_EQ(files[i].itag, all[i].itag);
        }
        // The parser is idle again once Parse returns, stopped or not.
        EXPECT_FALSE(p.IsBusy());
    }
}
