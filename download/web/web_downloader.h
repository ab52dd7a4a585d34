#pragma once
// Common base of single-request downloaders: the item id, an option store
// and the protocol-free values (proxy, credentials, status, byte count,
// statistic). Every value has its own lock; an operation holds one lock at
// a time and only for the copy. The derived class writes status and
// statistic under the same holders' locks.
#include <cstdint>
#include <memory>

#include "core/settings/settings_store.h"
#include "core/sys/safe_data_holder.h"
#include "download/web/base_web_downloader.h"
#include "download/web/web_types.h"

namespace tarvell::web {

class CWebDownloader : public CBaseWebDownloader {
public:
    explicit CWebDownloader(std::uint64_t itemId);
    ~CWebDownloader() override;

    std::uint64_t GetId() const override { return m_itemId; }
    tarvell::settings::CSettingsProvider* GetOptions() override { return m_options.get(); }
    tarvell::settings::CSettingsChanger* GetOptionsChanger() override { return m_options.get(); }
    void GetCredentials(TNetCredentials& credentials) const override;
    void SetCredentials(const TNetCredentials& credentials) override;
    void GetProxy(TNetProxy& proxy) const override;
    void SetProxy(const TNetProxy& proxy) override;
    TDwnldStatus GetStatus() const override;
    // Nothing changes this count; a request's bytes are in its statistic.
    std::int64_t GetDownloadedBytes() const override;
    void GetStatistic(TDwnldStatistic& statistic) const override;

protected:
    const std::uint64_t m_itemId;
    std::unique_ptr<tarvell::settings::CSettingsStore> m_options;
    tarvell::sys::CSafeDataHolder<std::int64_t> m_downloadedBytes{0};
    tarvell::sys::CSafeDataHolder<TNetProxy> m_proxy;
    tarvell::sys::CSafeDataHolder<TNetCredentials> m_credentials;
    tarvell::sys::CSafeDataHolder<TDwnldStatus> m_status{kDwnldStatusNone};
    tarvell::sys::CSafeDataHolder<TDwnldStatistic> m_statistic;
};

} // namespace tarvell::web
