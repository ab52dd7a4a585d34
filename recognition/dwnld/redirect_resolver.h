#pragma once
// Follows HTTP redirects of an address with header-only requests, at most
// 12 requests, and gives the address that finally answered 200. Owned by the
// URL processor: Resolve runs on its thread; Stop (and the downloader's own
// Stop) may come from any other thread.
#include <string>

#include "core/sys/locked_value.h"
#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"
#include "download/http/http_downloader.h"

namespace tarvell::dwnld {

// The absolute address a Location value names when read against the
// address that sent it (relative paths, "/path", "//host/path", "?query").
// An absolute Location is taken as it is.
std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location);

class CRedirectResolver {
public:
    CRedirectResolver() = default;
    CRedirectResolver(const CRedirectResolver&) = delete;
    CRedirectResolver& operator=(const CRedirectResolver&) = delete;
    ~CRedirectResolver();

    // Result 0 also when the chain ends without a 200 answer (the target is
    // then empty); 14003 when the downloader is busy, 14118 for a redirect
    // without a Location, or the downloader's own failure.
    TResult Resolve(TResult& result, const std::wstring& address);
    void GetTargetUrl(std::wstring& url) const { url = m_target.Get(); }
    void GetSourceUrl(std::wstring& url) const { url = m_source.Get(); }
    void Stop() { m_stop.Set(true); }

    tarvell::http::CHttpDownloader& GetDownloader() { return m_downloader; }

private:
    tarvell::sys::CSafeDataHolder<std::wstring> m_source;
    tarvell::sys::CSafeDataHolder<std::wstring> m_target;
    int m_requestLimit = 12;
    tarvell::sys::TLockedValue<bool> m_stop{false};
    tarvell::http::CHttpDownloader m_downloader;
};

} // namespace tarvell::dwnld
