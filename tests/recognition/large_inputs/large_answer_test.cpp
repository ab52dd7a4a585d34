#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "recognition/dwnld/media_file.h"
#include "recognition/dwnld/media_item.h"
#include "recognition/youtube/youtube_get_video_info_parser.h"

// Inputs of a few MiB, kept out of the ThreadSanitizer run: nothing here is
// threaded, and each scan must finish whatever the shape of its input.
using tarvell::dwnld::TMediaFile;
using tarvell::dwnld::TMediaItem;
using tarvell::dwnld::youtube::CYoutubeGetVideoInfoParser;

namespace {

TMediaItem ItemOf(CYoutubeGetVideoInfoParser& p)
{
    TMediaItem item;
    EXPECT_TRUE(p.GetItem(0, item));
    return item;
}

std::wstring Repeat(std::wstring_view unit, std::size_t count, std::wstring_view tail = {})
{
    std::wstring text;
    text.reserve(unit.size() * count + tail.size());
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    text += tail;
    return text;
}

} // namespace

TEST(VideoInfoParser, LargeAnswersAreReadWhole)
{
    // Answers of a few MiB, shaped so that every key's value runs to the end
    // of the text. Each must come back with the value of its last key.
    CYoutubeGetVideoInfoParser p;
    ASSERT_TRUE(p.Parse(Repeat(L"title=", 500000, L"Last")));
    EXPECT_EQ(ItemOf(p).title, L"Last");
    ASSERT_TRUE(p.Parse(Repeat(L"keywords=", 300000, L"a,b")));
    EXPECT_EQ(ItemOf(p).tags, L"a,b");
    ASSERT_TRUE(p.Parse(Repeat(L"author=video_id=length_seconds=", 100000, L"7")));
    EXPECT_EQ(ItemOf(p).lengthSeconds, 7);
    EXPECT_EQ(ItemOf(p).description, L"length_seconds=7");
    EXPECT_EQ(ItemOf(p).author, L"video_id=length_seconds=7");

    // A map of many entries and one long entry of repeated fields.
    std::wstring answer = L"title=T&fmt_stream_map=";
    for (int i = 0; i < 60000; ++i)
        answer += L"url%3Dh%252F" + std::to_wstring(i) + L"%26itag%3D18%2C";
    answer += L"&" + Repeat(L"%26itag%3D1", 200000);
    ASSERT_GT(answer.size(), std::size_t{2} << 20);
    ASSERT_TRUE(p.Parse(answer));
    ASSERT_EQ(p.GetFileCount(0), 60000);
    TMediaFile last;
    ASSERT_TRUE(p.GetFile(0, 59999, last));
    EXPECT_EQ(last.url, L"h/59999");
    EXPECT_EQ(last.width, 480);

    ASSERT_TRUE(p.Parse(L"fmt_stream_map=url%3Da" + Repeat(L"%26itag", 500000) + L"%26itag%3D22"));
    ASSERT_EQ(p.GetFileCount(0), 1);
    ASSERT_TRUE(p.GetFile(0, 0, last));
    EXPECT_EQ(last.itag, L"22");
}

