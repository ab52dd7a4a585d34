#pragma once
// Interfaces of the sectioned content downloader, its client callback, the
// per-section request preparation and the maker of section downloaders.
// Every pointer given to a setter is held, not owned: the caller keeps the
// object alive while it is registered. Operations that report a TResult
// write it to their out-parameter and also return it.
#include <cstdint>
#include <string>

#include "core/sys/result.h"
#include "download/web/base_web_downloader.h"
#include "download/web/base_web_headers.h"
#include "download/web/web_types.h"

namespace tarvell::io {
template <typename T> class COSegmentStreamBase;
} // namespace tarvell::io

namespace tarvell::web {

class CBaseWebFileChunkInitializer {
public:
    virtual ~CBaseWebFileChunkInitializer() = default;
    // Adds what the section request needs (its byte range) to the headers.
    virtual bool InitSectionRequest(const std::wstring& url,
                                    const local::_TWebContentDownloadObject& section,
                                    CBaseWebHeaders* headers) = 0;
    // True makes the section downloader take sectionUrl.
    virtual bool GetSectionUrl(const std::wstring& url,
                               const local::_TWebContentDownloadObject& section,
                               std::wstring& sectionUrl) = 0;
};

// Progress pair handed to OnProgress; valid only during the call.
struct TWebContentProgress {
    std::uint64_t bytesWritten = 0;
    double averageSpeed = 0;
};

class CBaseWebContentDownloaderCallback {
public:
    virtual ~CBaseWebContentDownloaderCallback() = default;
    // Called on the step thread before any section downloader is made;
    // false refuses the start.
    virtual bool OnPrepare() = 0;
    // The others run on the content downloader's event thread.
    virtual void OnStart() = 0;
    virtual void OnStop() = 0;
    virtual void OnPause() = 0;
    virtual void OnResume() = 0;
    virtual void OnComplete(TResult result) = 0;
    virtual void OnError(TResult result) = 0;
    virtual void OnProgress(const TWebContentProgress* progress) = 0;
};

class CBaseWebDownloaderFactory {
public:
    virtual ~CBaseWebDownloaderFactory() = default;
    virtual std::uint32_t Create(std::uint64_t itemId, CBaseWebDownloader*& downloader) = 0;
    // A downloader made here is released only through this.
    virtual std::uint32_t Destroy(CBaseWebDownloader* downloader) = 0;
};

class CBaseWebContentDownloader {
public:
    virtual ~CBaseWebContentDownloader() = default;

    virtual tarvell::settings::CSettingsProvider* GetOptions() = 0;
    virtual tarvell::settings::CSettingsChanger* GetOptionsChanger() = 0;
    virtual void GetUrlPath(std::wstring& path) const = 0;
    virtual void GetScheme(std::wstring& scheme) const = 0;
    virtual void GetHost(std::wstring& host) const = 0;
    virtual std::int32_t GetPort() const = 0;
    virtual void GetUrl(std::wstring& url) const = 0;
    virtual void GetCredentials(TNetCredentials& credentials) const = 0;
    virtual void GetProxy(TNetProxy& proxy) const = 0;
    virtual std::int64_t GetTotalBytes() const = 0;
    virtual std::uint32_t GetMaxSectionCount() const = 0;
    virtual std::uint32_t GetSectionCount() const = 0;
    virtual void GetSection(std::uint32_t index, std::int64_t& firstByte, std::int64_t& lastByte,
                            std::int64_t& bytesWritten) const = 0;
    virtual TResult SetUrl(TResult& result, const std::wstring& url) = 0;
    virtual TResult SetCredentials(TResult& result, const TNetCredentials& credentials) = 0;
    virtual TResult SetProxy(TResult& result, const TNetProxy& proxy) = 0;
    virtual TResult SetSectionCount(TResult& result, std::uint32_t count, std::int64_t totalBytes) = 0;
    virtual TResult SetSection(TResult& result, std::uint32_t index, std::int64_t firstByte, std::int64_t lastByte) = 0;
    virtual TResult SetCallback(TResult& result, CBaseWebContentDownloaderCallback* callback) = 0;
    virtual TResult SetDownloaderFactory(TResult& result, CBaseWebDownloaderFactory* factory) = 0;
    virtual TResult SetChunkInitializer(TResult& result, CBaseWebFileChunkInitializer* initializer) = 0;
    virtual TResult SetOutputStream(TResult& result, tarvell::io::COSegmentStreamBase<char>* stream) = 0;
    virtual CBaseWebHeaders* GetRequestHeaders() = 0;
    virtual TResult Start(TResult& result) = 0;
    virtual TResult Pause(TResult& result) = 0;
    virtual TResult Resume(TResult& result) = 0;
    virtual TResult Stop(TResult& result) = 0;
    virtual bool IsRunning() const = 0;
    virtual bool HasFailed() const = 0;
    virtual bool IsStarted() const = 0;
    virtual TDwnldStatus GetStatus() const = 0;
    virtual TDwnldStatus GetSectionStatus(std::uint32_t index) const = 0;
    virtual std::int64_t GetDownloadedBytes() const = 0;
    virtual std::int64_t GetSectionDownloadedBytes(std::uint32_t index) const = 0;
    virtual void GetStatistic(TDwnldStatistic& statistic) const = 0;
    virtual void GetSectionStatistic(std::uint32_t index, TDwnldStatistic& statistic) const = 0;
};

} // namespace tarvell::web
