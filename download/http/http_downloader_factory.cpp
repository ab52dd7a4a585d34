/*
 * Creates each section downloader as a CHttpDownloader for an item id and deletes it again,
 * refusing to delete objects of any other class.
 */
#include "download/http/http_downloader_factory.h"

#include <new>

#include "core/sys/result.h"
#include "download/http/http_downloader.h"

namespace tarvell::http {

std::uint32_t CHttpDownloaderFactory::Create(std::uint64_t itemId, tarvell::web::CBaseWebDownloader*& downloader)
{
    // When allocation fails, downloader is null but the result is still 0, so callers must check
    // the pointer.
    downloader = new (std::nothrow) CHttpDownloader(itemId);
    return tarvell::sys::kOk;
}

std::uint32_t CHttpDownloaderFactory::Destroy(tarvell::web::CBaseWebDownloader* downloader)
{
    if (downloader == nullptr)
        return tarvell::sys::kOk;
    auto* http = dynamic_cast<CHttpDownloader*>(downloader);
    if (http == nullptr)
        return tarvell::sys::kErrInvalidParameter;
    delete http;
    return tarvell::sys::kOk;
}

} // namespace tarvell::http
