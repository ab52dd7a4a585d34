#pragma once
// Makes and destroys the section downloaders of a sectioned HTTP download.
// Stateless; it must outlive every downloader it made.
#include <cstdint>

#include "download/web/base_web_content_downloader.h"

namespace tarvell::http {

class CHttpDownloaderFactory : public tarvell::web::CBaseWebDownloaderFactory {
public:
    // A new CHttpDownloader with that item id (null when it could not be
    // allocated); 0.
    std::uint32_t Create(std::uint64_t itemId, tarvell::web::CBaseWebDownloader*& downloader) override;
    // 0 for null; 87 (nothing deleted) for an object of another class.
    std::uint32_t Destroy(tarvell::web::CBaseWebDownloader* downloader) override;
};

} // namespace tarvell::http
