#pragma once
// File formats and frame sizes of media files, with their names and labels.
#include <string>
#include <vector>

#include "recognition/dwnld/media_file.h"

namespace tarvell::dwnld {

enum TVideoFormat : int {
    kVideoFormatNone = 0,
    kVideoFormatMpeg = 1001,
    kVideoFormatMp4 = 1002,
    kVideoFormatOgg = 1003,
    kVideoFormatMov = 1004,
    kVideoFormatWebm = 1005,
    kVideoFormatMkv = 1006,
    kVideoFormatWmv = 1007,
    kVideoFormatFlv = 1008,
    kVideoFormat3gp = 1009,
};
constexpr int kVideoFormatFirst = kVideoFormatMpeg;
constexpr int kVideoFormatLast = kVideoFormat3gp;

enum TVideoFrame : int {
    kVideoFrame320x240 = 10,
    kVideoFrame480x272 = 11,
    kVideoFrame480x320 = 12,
    kVideoFrame640x360 = 13,
    kVideoFrame640x480 = 14,
    kVideoFrame1024x576 = 100,
    kVideoFrame1024x768 = 101,
    kVideoFrame1280x720 = 102,
    kVideoFrame1366x768 = 200,
    kVideoFrame1600x900 = 201,
    kVideoFrame1920x1080 = 300,
    kVideoFrame1920x1200 = 301,
    kVideoFrame2048x1080 = 501,
    kVideoFrame4096x1716 = 502,
    kVideoFrame7680x4320 = 701,
};

// The first listed MIME text found anywhere in the text (letter case counted)
// gives its format; a type with parameters still matches. 0 when none.
TVideoFormat GetMediaFormatByMimeType(const std::wstring& mimeType);

// Index is the format id minus 1001; an index outside 0..8 gives the entry of
// 1001. Always true.
bool GetMediaFormatName(std::wstring& name, int index);
bool GetMediaFormatExtension(std::wstring& extension, int index);

// False (outputs untouched) for an id outside the table.
bool GetFrameSizeById(int frameId, int& width, int& height);
// Width "x" height followed by the frame's label, e.g. "1366x768 (HD)".
bool FormatFrameSize(int frameId, std::wstring& text);

// The first file whose address equals the text, ignoring letter case; last
// when none.
std::vector<TMediaFile>::iterator FindMediaFileByUrl(std::vector<TMediaFile>::iterator first,
                                                     std::vector<TMediaFile>::iterator last,
                                                     const std::wstring& url);
std::vector<TMediaFile>::const_iterator FindMediaFileByUrl(std::vector<TMediaFile>::const_iterator first,
                                                           std::vector<TMediaFile>::const_iterator last,
                                                           const std::wstring& url);

} // namespace tarvell::dwnld
