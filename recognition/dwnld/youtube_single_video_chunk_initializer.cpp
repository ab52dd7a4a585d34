/*
 * Fills the Range header of each section request of a single-video download and keeps every
 * section on the download's own address. Each section is therefore a byte range of one address.
 */
#include "recognition/dwnld/youtube_single_video_chunk_initializer.h"

namespace tarvell::dwnld {

bool CYoutubeSingleVideoChunkInitializer::InitSectionRequest(const std::wstring&,
                                                             const tarvell::web::local::_TWebContentDownloadObject& section,
                                                             tarvell::web::CBaseWebHeaders* headers)
{
    if (headers == nullptr)
        return false;
    // Example: firstByte 0 and lastByte 1048575 give "bytes=0-1048575". For the last section the
    // end is left open, so the server sends to the end whatever lastByte holds.
    std::wstring value = L"bytes=" + std::to_wstring(section.firstByte) + L"-";
    if (!section.last)
        value += std::to_wstring(section.lastByte);
    // A downloader used again must not send its last range as well.
    headers->Remove(L"Range");
    headers->Add(L"Range", value);
    return true;
}

bool CYoutubeSingleVideoChunkInitializer::GetSectionUrl(const std::wstring& url,
                                                        const tarvell::web::local::_TWebContentDownloadObject&,
                                                        std::wstring& sectionUrl)
{
    sectionUrl = url;
    return true;
}

} // namespace tarvell::dwnld
