/*
 * Maps MIME text to a format id, format indexes to display names and file extensions, frame ids to
 * pixel sizes and labels, and finds media files by address. Every lookup is a scan or an index
 * into fixed tables held in this unit. Both frame functions go through FindFrame, so an id missing
 * from kFrameTable makes them fail alike. The two FindMediaFileByUrl overloads run the same scan,
 * one for mutable and one for const ranges.
 */
#include "recognition/dwnld/video_format.h"

#include <iterator>

#include "core/util/text_utils.h"

namespace tarvell::dwnld {

namespace {

// One MIME text and the format it selects when found anywhere in the given type.
struct TMimeEntry {
    const wchar_t* mime;
    TVideoFormat format;
};

// Tested in this order: "video/mpeg" before "video/mp4".
constexpr TMimeEntry kMimeTable[] = {
    {L"video/mpeg", kVideoFormatMpeg},
    {L"video/mp4", kVideoFormatMp4},
    {L"video/ogg", kVideoFormatOgg},
    {L"video/quicktime", kVideoFormatMov},
    {L"video/webm", kVideoFormatWebm},
    {L"video/x-matroska", kVideoFormatMkv},
    {L"video/x-ms-wmv", kVideoFormatWmv},
    {L"video/x-flv", kVideoFormatFlv},
    {L"video/3gpp", kVideoFormat3gp},
    {L"video/3gpp2", kVideoFormat3gp},
};

// Indexed by format id minus 1001, so the order must follow TVideoFormat: index 3 is 1004, "MOV".
// A new format needs a name and an extension at the same index in both arrays.
constexpr const wchar_t* kFormatNames[] = {L"MPEG", L"MP4", L"OGG", L"MOV", L"WebM",
                                           L"MKV", L"WMV", L"FLV", L"3GP"};
constexpr const wchar_t* kFormatExtensions[] = {L"mpeg", L"mp4", L"ogg", L"mov", L"webm",
                                                L"mkv", L"wmv", L"flv", L"3gp"};

// The label is appended straight after the size and is empty for sizes with no common name.
struct TFrameEntry {
    int id;
    int width;
    int height;
    const wchar_t* label;
};

// Ids are sparse (10..14, 100..102, 200..), so frames are found by search, not by index; each id
// appears once.
constexpr TFrameEntry kFrameTable[] = {
    {10, 320, 240, L""},           {11, 480, 272, L""},
    {12, 480, 320, L""},           {13, 640, 360, L""},
    {14, 640, 480, L""},           {100, 1024, 576, L""},
    {101, 1024, 768, L""},         {102, 1280, 720, L""},
    {200, 1366, 768, L" (HD)"},    {201, 1600, 900, L" (HD+)"},
    {300, 1920, 1080, L" (Full-HD)"}, {301, 1920, 1200, L""},
    {501, 2048, 1080, L" (2K)"},   {502, 4096, 1716, L" (4K)"},
    {701, 7680, 4320, L" (UHDT)"},
};

// Linear search; nullptr for an unlisted id.
const TFrameEntry* FindFrame(int frameId)
{
    for (const auto& e : kFrameTable)
        if (e.id == frameId)
            return &e;
    return nullptr;
}

} // namespace

TVideoFormat GetMediaFormatByMimeType(const std::wstring& mimeType)
{
    if (mimeType.empty())
        return kVideoFormatNone;
    // Substring search, not equality, so "video/mp4; codecs=x" still gives MP4. The earliest table
    // entry wins, not the earliest position in the text. "video/3gpp2" already holds "video/3gpp",
    // so it stops at that entry; both give the same format.
    for (const auto& e : kMimeTable)
        if (mimeType.find(e.mime) != std::wstring::npos)
            return e.format;
    return kVideoFormatNone;
}

bool GetMediaFormatName(std::wstring& name, int index)
{
    // Falls back to index 0 instead of failing: passing the format id 1004 itself rather than 3
    // gives "MPEG".
    if (index < 0 || index >= static_cast<int>(std::size(kFormatNames)))
        index = 0;
    name = kFormatNames[index];
    return true;
}

bool GetMediaFormatExtension(std::wstring& extension, int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kFormatExtensions)))
        index = 0;
    extension = kFormatExtensions[index];
    return true;
}

bool GetFrameSizeById(int frameId, int& width, int& height)
{
    const TFrameEntry* e = FindFrame(frameId);
    if (e == nullptr)
        return false;
    width = e->width;
    height = e->height;
    return true;
}

bool FormatFrameSize(int frameId, std::wstring& text)
{
    const TFrameEntry* e = FindFrame(frameId);
    if (e == nullptr)
        return false;
    // Labels carry their own leading space: id 300 gives "1920x1080 (Full-HD)", id 301 gives plain
    // "1920x1200".
    text = std::to_wstring(e->width) + L"x" + std::to_wstring(e->height) + e->label;
    return true;
}

std::vector<TMediaFile>::iterator FindMediaFileByUrl(std::vector<TMediaFile>::iterator first,
                                                     std::vector<TMediaFile>::iterator last,
                                                     const std::wstring& url)
{
    // First match wins, so later duplicates are never returned; an empty range returns last at
    // once.
    for (; first != last; ++first)
        if (tarvell::util::CompareNoCase(first->url, url) == 0)
            return first;
    return last;
}

std::vector<TMediaFile>::const_iterator FindMediaFileByUrl(std::vector<TMediaFile>::const_iterator first,
                                                           std::vector<TMediaFile>::const_iterator last,
                                                           const std::wstring& url)
{
    // Same scan as the mutable overload; keep the two in step.
    for (; first != last; ++first)
        if (tarvell::util::CompareNoCase(first->url, url) == 0)
            return first;
    return last;
}

} // namespace tarvell::dwnld
