/*
 * Tests media format lookups, frame size ids, and the copy rules of TMediaItem and TMediaFile.
 * MIME text maps to format numbers, and an index maps to a name and extension, with out-of-range
 * indexes falling back to the first entry. Frame ids map to a size text and dimensions, and an
 * unknown id leaves both outputs untouched. CopyDataFrom keeps the destination's ids while plain
 * assignment copies them, Clear resets dates to fixed defaults, and URL search ignores case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recognition/dwnld/media_file.h"
#include "recognition/dwnld/media_item.h"
#include "recognition/dwnld/video_format.h"

using namespace tarvell::dwnld;

TEST(MediaFormat, MimeTypeTable)
{
    // Upper-case VIDEO/MP4, audio/mp4 and empty text all give 0, so matching depends on letter
    // case and on the video prefix.
    struct Case { const wchar_t* mime; int format; } cases[] = {
        {L"", 0},
        {L"video/webm; codecs=\"vp8.0, vorbis\"", 1005},
        {L"VIDEO/MP4", 0},
        {L"video/3gpp2", 1009},
        {L"video/3gpp", 1009},
        {L"video/mp4 video/mpeg", 1001}, // mpeg is tested first
        {L"video/x-flv", 1008},
        {L"video/quicktime", 1004},
        {L"audio/mp4", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMediaFormatByMimeType(c.mime), c.format) << c.mime;
}

TEST(MediaFormat, NamesAndExtensionsFallBackToFirst)
{
    std::wstring name, ext;
    // Names and extensions are indexed from 0, so the format number minus 1001 picks the row: 1005
    // - 1001 = 4 gives WebM.
    EXPECT_TRUE(GetMediaFormatName(name, 1005 - 1001));
    EXPECT_TRUE(GetMediaFormatExtension(ext, 1005 - 1001));
    EXPECT_EQ(name, L"WebM");
    EXPECT_EQ(ext, L"webm");
    EXPECT_TRUE(GetMediaFormatName(name, 8));
    EXPECT_EQ(name, L"3GP");
    // -1, 9 and 1000 all lie outside the table, yet the calls still succeed and return the first
    // row's MPEG and mpeg.
    for (int bad : {-1, 9, 1000}) {
        EXPECT_TRUE(GetMediaFormatName(name, bad));
        EXPECT_TRUE(GetMediaFormatExtension(ext, bad));
        EXPECT_EQ(name, L"MPEG");
        EXPECT_EQ(ext, L"mpeg");
    }
}

TEST(MediaFormat, FrameSizes)
{
    struct Case { int id; bool ok; const wchar_t* text; } cases[] = {
        {13, true, L"640x360"},
        {200, true, L"1366x768 (HD)"},
        {201, true, L"1600x900 (HD+)"},
        {300, true, L"1920x1080 (Full-HD)"},
        {301, true, L"1920x1200"},
        {502, true, L"4096x1716 (4K)"},
        {701, true, L"7680x4320 (UHDT)"},
        {15, false, L"untouched"},
        {0, false, L"untouched"},
    };
    for (const auto& c : cases) {
        // The outputs start as markers (the text and -1), so a failed lookup can be seen to leave
        // them unchanged.
        std::wstring text = L"untouched";
        EXPECT_EQ(FormatFrameSize(c.id, text), c.ok) << c.id;
        EXPECT_EQ(text, c.text) << c.id;
        int w = -1, h = -1;
        EXPECT_EQ(GetFrameSizeById(c.id, w, h), c.ok) << c.id;
        if (!c.ok) {
            EXPECT_EQ(w, -1);
            EXPECT_EQ(h, -1);
        }
    }
}

TEST(MediaItem, CopyRulesAndClear)
{
    TMediaItem src;
    src.itemId = 7;
    src.parentItemId = 3;
    src.providerId = 9;
    src.title = L"T";
    src.sourceUrl = L"http://a/";
    src.lengthSeconds = 42;
    src.firstDate.year = 2001;

    TMediaItem dst;
    dst.itemId = 1;
    dst.parentItemId = 2;
    dst.providerId = 4;
    // CopyDataFrom copies content such as the title, length and dates, but leaves itemId,
    // parentItemId and providerId as they were.
    dst.CopyDataFrom(src);
    EXPECT_EQ(dst.itemId, 1u);
    EXPECT_EQ(dst.parentItemId, 2u);
    EXPECT_EQ(dst.providerId, 4u);
    EXPECT_EQ(dst.title, L"T");
    EXPECT_EQ(dst.lengthSeconds, 42);
    EXPECT_EQ(dst.firstDate.year, 2001);
    EXPECT_TRUE(dst.IsPresent());

    // Plain assignment copies the ids as well.
    dst = src;
    EXPECT_EQ(dst.itemId, 7u);
    EXPECT_EQ(dst.providerId, 9u);

    dst.Clear();
    EXPECT_FALSE(dst.IsPresent());
    EXPECT_EQ(dst.itemId, 0u);
    EXPECT_TRUE(dst.title.empty());
    // Clear resets the dates too: year 1900, month and day 1, and value 0.
    EXPECT_EQ(dst.firstDate.year, 1900);
    EXPECT_EQ(dst.firstDate.month, 1);
    EXPECT_EQ(dst.secondDate.day, 1);
    EXPECT_EQ(dst.secondDate.value, 0u);
}

TEST(MediaFile, CopyDataKeepsIdsAndFindIgnoresCase)
{
    TMediaFile a;
    a.fileId = 1;
    a.url = L"http://Host/A";
    TMediaFile b;
    b.fileId = 5;
    b.parentId = 6;
    b.url = L"http://host/a";
    b.size = 100;
    // CopyDataFrom keeps the destination's fileId and parentId but takes the size; a's parentId
    // stays 0, not b's 6.
    a.CopyDataFrom(b);
    EXPECT_EQ(a.fileId, 1u);
    EXPECT_EQ(a.parentId, 0u);
    EXPECT_EQ(a.size, 100);

    std::vector<TMediaFile> files(2);
    files[0].url = L"http://x/1";
    files[1].url = L"http://X/Path";
    // Matching ignores case across the whole URL but needs the full text, so a prefix returns end.
    EXPECT_EQ(FindMediaFileByUrl(files.begin(), files.end(), L"HTTP://x/path") - files.begin(), 1);
    EXPECT_EQ(FindMediaFileByUrl(files.begin(), files.end(), L"http://x/pat"), files.end());
}
