/*
 * Implements the accessors of the downloader base. Each getter copies the current value out of its
 * holder and each setter replaces it whole, so callers hold snapshots rather than references.
 */
#include "download/web/web_downloader.h"

#include <new>

namespace tarvell::web {

// The store is made with nothrow new, so if allocation fails m_options stays null and both option
// getters return null.
CWebDownloader::CWebDownloader(std::uint64_t itemId)
    : m_itemId(itemId), m_options(new (std::nothrow) tarvell::settings::CSettingsStore())
{
}

CWebDownloader::~CWebDownloader() = default;

void CWebDownloader::GetCredentials(TNetCredentials& credentials) const
{
    credentials = m_credentials.Get();
}

void CWebDownloader::SetCredentials(const TNetCredentials& credentials)
{
    m_credentials.Set(credentials);
}

void CWebDownloader::GetProxy(TNetProxy& proxy) const
{
    proxy = m_proxy.Get();
}

void CWebDownloader::SetProxy(const TNetProxy& proxy)
{
    m_proxy.Set(proxy);
}

TDwnldStatus CWebDownloader::GetStatus() const
{
    return m_status.Get();
}

std::int64_t CWebDownloader::GetDownloadedBytes() const
{
    return m_downloadedBytes.Get();
}

void CWebDownloader::GetStatistic(TDwnldStatistic& statistic) const
{
    statistic = m_statistic.Get();
}

} // namespace tarvell::web
