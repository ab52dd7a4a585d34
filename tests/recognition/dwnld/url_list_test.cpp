/*
 * Checks that CUrlList::Parse turns each line of pasted text into an http address, and that
 * TMediaFile::GetDescription gives "Unknown" until both a format and a height are set.
 */
#include <gtest/gtest.h>

#include "download/web/download_statistics.h"
#include "recognition/dwnld/media_file.h"
#include "recognition/dwnld/url_list.h"

using tarvell::dwnld::CUrlList;
using tarvell::dwnld::TMediaFile;

TEST(UrlList, LinesBecomeRepairedAddresses)
{
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> urls;
        std::uint32_t module;
    } cases[] = {
        {L"", {}, 0},
        {L"www.youtube.com/watch?v=a", {L"http://www.youtube.com/watch?v=a"}, 0},
        {L"a\nb", {L"http://a", L"http://b"}, 0},
        {L"  ttp://a/x \r\nhttp://b\r\n", {L"http://a/x", L"http://b"}, 0},
        {L"https://a/\n", {L"http://a/"}, 0},
        // a blank line is no address: refused, the other lines still taken
        {L"a\n\nb", {L"http://a", L"http://b"}, 12001},
        {L"a\r\n \t\r\n", {L"http://a"}, 12001},
        {L"\n", {}, 12001},
        {L"   ", {}, 12001},
    };
    // One list serves every case, so each expected url vector also shows that Parse replaces the
    // addresses of the previous call.
    CUrlList list;
    for (const auto& c : cases) {
        // Seeded with 99 to show that Parse overwrites the result it also returns: module code 0
        // when every line is an address, 12001 when a blank line was met.
        TResult r = 99;
        EXPECT_EQ(list.Parse(r, c.text), r);
        EXPECT_EQ(GetModuleCode(r), c.module) << c.text;
        EXPECT_EQ(GetSystemCode(r), 0u) << c.text;
        EXPECT_EQ(list.GetUrls(), c.urls) << c.text;
    }
}

TEST(MediaFile, Description)
{
    TMediaFile f;
    std::wstring text;
    f.GetDescription(text);
    EXPECT_EQ(text, L"Unknown");
    f.width = 640;
    f.GetDescription(text);
    EXPECT_EQ(text, L"Unknown");
    f.format = 1005;
    f.height = 360;
    f.GetDescription(text);
    EXPECT_EQ(text, L"WebM, 640x360");
    f.format = 1010;
    f.size = 1234567;
    f.GetDescription(text);
    EXPECT_EQ(text, L"Unknown, 640x360, " + tarvell::web::FormatByteCount(1234567, false, true));
}
