/*
 * Builds the list line of a media file from its format, frame size and byte count.
 */
#include "recognition/dwnld/media_file.h"

#include "download/web/download_statistics.h"
#include "recognition/dwnld/video_format.h"

namespace tarvell::dwnld {

void TMediaFile::GetDescription(std::wstring& text) const
{
    // The name lookup takes a zero-based position, so the format is counted from
    // kVideoFormatFirst.
    if (format >= kVideoFormatFirst && format <= kVideoFormatLast)
        GetMediaFormatName(text, format - kVideoFormatFirst);
    else
        text = L"Unknown";
    if (width > 0 && height > 0)
        text += L", " + std::to_wstring(width) + L"x" + std::to_wstring(height);
    if (size > 0)
        text += L", " + tarvell::web::FormatByteCount(size, false, true);
}

} // namespace tarvell::dwnld
