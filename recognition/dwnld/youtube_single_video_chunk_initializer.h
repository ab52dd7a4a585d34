#pragma once
// Prepares each section request of a video download: asks for the section's
// bytes with a Range header and keeps the address. Stateless; callable from
// any thread.
#include <string>

#include "download/web/base_web_content_downloader.h"

namespace tarvell::dwnld {

class CYoutubeSingleVideoChunkInitializer : public tarvell::web::CBaseWebFileChunkInitializer {
public:
    // "Range: bytes=first-last" ("bytes=first-" for an open-ended section),
    // in place of any Range the headers held. False for null headers.
    bool InitSectionRequest(const std::wstring& url, const tarvell::web::local::_TWebContentDownloadObject& section,
                            tarvell::web::CBaseWebHeaders* headers) override;
    // The address unchanged; true.
    bool GetSectionUrl(const std::wstring& url, const tarvell::web::local::_TWebContentDownloadObject& section,
                       std::wstring& sectionUrl) override;
};

} // namespace tarvell::dwnld
