/*
 * Abstract interface of one HTTP request, with pure virtual members only and no state or code of
 * its own. Callers set the URL, content type, credentials, proxy, request headers and request body
 * stream, run the transfer, and read the status code, response headers, cookies, content length
 * and body stream through the same object. Settings and stream types appear only as pointers, so
 * forward declarations are enough here.
 */
#pragma once
// One HTTP request. Download/DownloadEx/Retry run synchronously on the
// caller's thread; Abort and Stop may come from any other thread.
// Operations that report a TResult write it to their out-parameter and
// also return it.
#include <cstdint>
#include <string>

#include "core/sys/result.h"
#include "download/web/base_web_headers.h"
#include "download/web/web_types.h"

namespace tarvell::settings {
class CSettingsProvider;
class CSettingsChanger;
} // namespace tarvell::settings

namespace tarvell::io {
template <typename T> class COStreamBase;
template <typename T> class CIStreamBase;
} // namespace tarvell::io

namespace tarvell::web {

class CBaseWebDownloader {
public:
    // The destructor is virtual so deletion through this base reaches the implementation, but
    // downloaders made by a CBaseWebDownloaderFactory are released through its Destroy.
    virtual ~CBaseWebDownloader() = default;

    virtual std::uint64_t GetId() const = 0;
    virtual tarvell::settings::CSettingsProvider* GetOptions() = 0;
    virtual tarvell::settings::CSettingsChanger* GetOptionsChanger() = 0;
    // Getters of text fill a caller's string instead of returning one.
    virtual void GetUrlPath(std::wstring& path) const = 0;
    virtual void GetScheme(std::wstring& scheme) const = 0;
    virtual void GetHost(std::wstring& host) const = 0;
    virtual std::int32_t GetPort() const = 0;
    virtual void GetUrl(std::wstring& url) const = 0;
    virtual void GetContentType(std::wstring& contentType) const = 0;
    virtual void GetCredentials(TNetCredentials& credentials) const = 0;
    virtual void GetProxy(TNetProxy& proxy) const = 0;
    virtual tarvell::io::COStreamBase<char>* GetRequestBodyStream() = 0;
    // These setters report no status, unlike the operations that return a TResult.
    virtual void SetUrl(const std::wstring& url) = 0;
    virtual void SetContentType(const std::wstring& contentType) = 0;
    virtual void SetCredentials(const TNetCredentials& credentials) = 0;
    virtual void SetProxy(const TNetProxy& proxy) = 0;
    virtual CBaseWebHeaders* GetRequestHeaders() = 0;
    virtual TResult Download(TResult& result) = 0;
    virtual TResult DownloadEx(TResult& result, bool headersOnly) = 0;
    virtual TResult Abort(TResult& result) = 0;
    virtual TResult Retry(TResult& result) = 0;
    virtual TResult Stop(TResult& result) = 0;
    virtual bool IsBusy() const = 0;
    virtual bool IsStopped() const = 0;
    virtual bool CanRetry() const = 0;
    virtual TResult GetError() const = 0;
    virtual TDwnldStatus GetStatus() const = 0;
    virtual std::int64_t GetDownloadedBytes() const = 0;
    virtual void GetStatistic(TDwnldStatistic& statistic) const = 0;
    virtual void GetResponseContentType(std::wstring& contentType) const = 0;
    virtual std::int64_t GetContentLength() const = 0;
    virtual void GetContentEncoding(std::wstring& encoding) const = 0;
    virtual void GetLocation(std::wstring& location) const = 0;
    virtual void GetResponseCookies(std::wstring& cookies) const = 0;
    virtual std::int32_t GetStatusCode() const = 0;
    virtual CBaseWebHeaders* GetResponseHeaders() = 0;
    virtual tarvell::io::CIStreamBase<char>* GetResponseBodyStream() = 0;
};

} // namespace tarvell::web
