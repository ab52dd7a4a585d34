#pragma once
// CHttpContentDownloader: the sectioned download of one HTTP(S) URL. It adds
// to its base the target URL, cracked into its parts, one header list that
// every section request receives, and the rules an HTTP answer must meet
// before its bytes are written:
// - 206 with a Content-Range that starts at the section's first unwritten
//   byte, ends no later than its last byte and names the size given to
//   SetSectionCount or named by an earlier answer of the download (when one
//   is known, and unless it names "*"); a shorter range is written and the
//   rest requested again, and nothing past the range is read. The size it
//   names ends an open-ended section;
// - 200 (the whole body) only for a download of one section from byte 0;
//   otherwise the server ignored the range and the section fails for good;
// - 416 to an open-ended section: the file ends at its first byte, when a
//   "bytes */size" it gives and the size known agree;
// - 5xx is a passing failure (the section is requested again), any other
//   status a failure for good.
// The target is set by the client before Start and read by the pool workers
// while sections run.
#include <cstdint>
#include <string>

#include "core/sys/safe_data_holder.h"
#include "download/http/http_headers.h"
#include "download/web/web_content_downloader.h"

namespace tarvell::http {

constexpr std::uint32_t kModContentBadUrl = 15012;
constexpr std::uint32_t kMaxSectionCount = 250;

class CHttpContentDownloader : public tarvell::web::CWebContentDownloader {
public:
    CHttpContentDownloader() = default;
    // Shuts down first: the workers read the target and headers of this
    // class, and the threads call its overrides, until they have ended.
    ~CHttpContentDownloader() override;

    void GetUrlPath(std::wstring& path) const override;
    void GetScheme(std::wstring& scheme) const override;
    void GetHost(std::wstring& host) const override;
    std::int32_t GetPort() const override;
    void GetUrl(std::wstring& url) const override;
    std::int64_t GetTotalBytes() const override;
    std::uint32_t GetMaxSectionCount() const override { return kMaxSectionCount; }
    // Accepted at any time. {cracker's code, 15012} with the URL kept and
    // the address empty when it cannot be cracked.
    TResult SetUrl(TResult& result, const std::wstring& url) override;
    tarvell::web::CBaseWebHeaders* GetRequestHeaders() override { return &m_requestHeaders; }

protected:
    TSectionAnswer CheckSectionAnswer(tarvell::web::local::_TWebContentDownloadObject& row, bool singleSection,
                                      tarvell::web::CBaseWebDownloader& downloader, TSectionCheck& check) override;
    // A request downloader holds at most `limit` body bytes and wakes the
    // step at half of that, so memory stays bounded at any link speed.
    void BoundSectionBody(tarvell::web::CBaseWebDownloader& downloader, std::uint64_t limit) override;

private:
    tarvell::sys::CSafeDataHolder<tarvell::web::TWebAddress> m_address;
    tarvell::sys::CSafeDataHolder<std::wstring> m_url;
    CHttpHeaders m_requestHeaders;
};

// Parses "bytes first-last/size" (size may be "*", given back as -1).
// False for anything else.
bool ParseContentRange(const std::wstring& value, std::int64_t& first, std::int64_t& last, std::int64_t& size);
// Parses "bytes */size", the range of a 416 answer. False for anything else.
bool ParseUnsatisfiedRange(const std::wstring& value, std::int64_t& size);

} // namespace tarvell::http
