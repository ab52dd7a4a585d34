/*
 * Tests CYoutubeSingleVideoChunkInitializer. InitSectionRequest writes a section's byte range as a
 * Range header into a caller's header set, and fails without one. GetSectionUrl hands the address
 * back unchanged.
 */
#include "recognition/dwnld/youtube_single_video_chunk_initializer.h"

#include <gtest/gtest.h>

#include "download/http/http_headers.h"

using tarvell::dwnld::CYoutubeSingleVideoChunkInitializer;
using tarvell::web::local::_TWebContentDownloadObject;

namespace {

// Builds a section from its first and last byte and the last flag. When the flag is set, the
// expected range is open-ended whatever lastByte holds, including -1.
_TWebContentDownloadObject Section(std::int64_t first, std::int64_t last, bool open)
{
    _TWebContentDownloadObject s;
    s.firstByte = first;
    s.lastByte = last;
    s.last = open;
    return s;
}

TEST(ChunkInitializerTest, AsksForTheSectionRangeInPlaceOfAnEarlierOne)
{
    CYoutubeSingleVideoChunkInitializer init;
    const struct {
        _TWebContentDownloadObject section;
        const wchar_t* range;
    } cases[] = {
        {Section(0, 499, false), L"bytes=0-499"},
        {Section(500, 999, true), L"bytes=500-"},
        {Section(500, -1, true), L"bytes=500-"},
        {Section(7000000000, 7000000001, false), L"bytes=7000000000-7000000001"},
    };
    tarvell::http::CHttpHeaders headers;
    headers.Add(L"Cookie", L"a=1");
    // One header set is reused across all cases, so each call must replace the previous Range
    // rather than add one, while keeping the cookie. The 7000000000 case needs offsets wider than
    // 32 bits.
    for (const auto& c : cases) {
        ASSERT_TRUE(init.InitSectionRequest(L"http://h/v", c.section, &headers));
        std::wstring value;
        ASSERT_EQ(headers.GetValue(L"Range", value), 0u);
        EXPECT_EQ(value, c.range);
        EXPECT_EQ(headers.GetCount(), 2); // one Range, the cookie kept
    }
    EXPECT_FALSE(init.InitSectionRequest(L"http://h/v", Section(0, 1, false), nullptr));
}

TEST(ChunkInitializerTest, GivesTheAddressBackUnchanged)
{
    CYoutubeSingleVideoChunkInitializer init;
    const std::wstring url = L" http://h/videoplayback?id=1&range=x#f ";
    std::wstring out;
    EXPECT_TRUE(init.GetSectionUrl(url, Section(0, 1, false), out));
    EXPECT_EQ(out, url);
}

} // namespace
