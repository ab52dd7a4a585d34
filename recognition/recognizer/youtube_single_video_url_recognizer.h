#pragma once
// The recognizer behind the video site's single-video classifier. Handed a
// watch address by the URL processor, it asks the site for the video's
// information answer and parses it; when that yields no file it reads the
// watch page itself (information, stream map and, failing those, the site's
// own error message). It keeps the one resulting item and its files and
// raises the callback's events.
//
// Contract
// - Recognize runs on the caller's thread (the processor's) and raises every
//   event there, holding none of its locks. A second Recognize while one runs
//   is refused with 170.
// - Stop may come from any thread. No request starts after it; a request
//   that runs is ended and its body is never parsed; Stop returns once that
//   request has ended. Recognize then returns 12017 (cancelled) unless files
//   were already found.
// - Every answer that is not 2xx is a failed request: its body is never
//   parsed and its length never taken as a file size. The answer and the
//   page are held in memory whole, so each is capped at kMaxBodySize.
// - The item's and the file list's locks are each held only around a copy,
//   except that GetFileCount and GetFile take the file list's lock inside the
//   item's. The request lock is never held across a request or an event.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/sys/locked_value.h"
#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"
#include "download/http/http_downloader.h"
#include "download/http/http_headers.h"
#include "recognition/dwnld/base_url_recognizer.h"
#include "recognition/dwnld/dwnld_codes.h"
#include "recognition/dwnld/media_file.h"
#include "recognition/dwnld/media_item.h"
#include "recognition/pages/youtube_error_html_parser.h"
#include "recognition/pages/watch_page_info_parser.h"
#include "recognition/pages/watch_page_stream_map_parser.h"
#include "recognition/youtube/youtube_get_video_info_parser.h"

namespace tarvell::dwnld {

// Module codes of the recognizer's failures.
enum : std::uint32_t {
    kModOutputStreamUndefined = 12002, // the downloader gave no response body
    kModPageNotRead = 12003,           // the watch page answered with an error, or too much
    kModPageInfoNotFound = 12004,      // the page's information could not be read
    kModPageFilesNotFound = 12005,     // no file in the answer nor in the page
};

class CYoutubeSingleVideoUrlRecognizer : public CBaseUrlRecognizer {
public:
    static constexpr std::size_t kReadBufferSize = 0xFFFF;
    // The largest answer or page held in memory.
    static constexpr std::uint64_t kMaxBodySize = 4u << 20;
    static constexpr int kKindSingleVideo = 20;

    CYoutubeSingleVideoUrlRecognizer();
    ~CYoutubeSingleVideoUrlRecognizer() override;

    // "http://<site host>/get_video_info?video_id=<id>&hl=en&gl=US&ptk=vevo&el=detailpage",
    // with every character of the id outside A-Z, a-z, 0-9, "-", "_", "." and
    // "~" percent-encoded (UTF-8), so no id adds a parameter. Empty for an
    // empty id.
    static std::wstring MakeVideoInfoUrl(const std::wstring& id);

    // CDwnldItemProvider
    int GetItemCount() override;
    bool GetItem(int index, TMediaItem& item) override;
    bool GetItemById(std::uint64_t itemId, TMediaItem& item) override;
    bool FindItem(const CMediaItemPredicate* predicate, TMediaItem& item) override;
    // CDwnldFilesProvider
    int GetFileCount(std::uint64_t itemId) override;
    bool GetFile(std::uint64_t itemId, int index, TMediaFile& file) override;

    // CBaseUrlRecognizer
    tarvell::settings::CSettingsProvider* GetOptions() override { return m_downloader.GetOptions(); }
    tarvell::settings::CSettingsChanger* GetOptionsChanger() override { return m_downloader.GetOptionsChanger(); }
    tarvell::web::CBaseWebHeaders* GetRequestHeaders() override { return &m_requestHeaders; }
    int GetTypeId() override { return kTypeIdSingleVideo; }
    tarvell::web::CBaseWebHeaders* GetResponseHeaders() override { return &m_responseHeaders; }
    void GetResponseCookies(std::wstring& cookies) override { m_downloader.GetResponseCookies(cookies); }
    TResult Recognize(TResult& result, const std::wstring& url, int mode) override;
    void Stop() override;
    void Synchronize() override;
    bool IsBusy() override { return m_busy.Get(); }
    void GetRecognizeError(int& code, std::wstring& text) override;

    // The size of every held file from a header-only request for its
    // address; a file whose request fails or is stopped keeps its size.
    void ProbeFileSizes();

private:
    bool RecognizeByVideoInfo(const std::wstring& pageUrl);
    TResult RecognizeByPage(TResult& result, const std::wstring& pageUrl);
    // One request, unless a stop came first. False when it failed, was
    // stopped or did not answer 2xx.
    bool RunRequest(TResult& result, bool headersOnly);
    // The whole body of the last answer; false when it holds more than
    // kMaxBodySize bytes.
    bool ReadBody(std::string& bytes);
    // The site's own error message in the page, when there is one.
    bool ReadPageError(std::wstring_view page);
    void TakeItem(TMediaItem item, const std::wstring& sourceUrl);
    void AppendFile(TMediaFile file, int index);
    bool HasFiles() const;
    bool IsStopped() const { return m_stop.Get(); }

    std::vector<char> m_readBuffer;
    tarvell::sys::CSafeDataHolder<bool> m_busy{false};
    tarvell::sys::TLockedValue<bool> m_stop{false};
    // Orders a stop against the start of a request (m_inRequest).
    std::mutex m_requestLock;
    bool m_inRequest = false;
    tarvell::http::CHttpHeaders m_requestHeaders;
    tarvell::http::CHttpHeaders m_responseHeaders;
    tarvell::http::CHttpDownloader m_downloader;
    tarvell::sys::CSafeDataHolder<TMediaItem> m_item;
    tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>> m_files;
    youtube::CYoutubeSingleVideoInfoHtmlParser m_infoParser;
    youtube::CYoutubeSingleVideoFilesHtmlParser m_filesParser;
    youtube::CYoutubeGetVideoInfoParser m_answerParser;
    youtube::CYoutubeErrorHtmlParser m_errorParser;
    struct TSiteError {
        int code = 0;
        std::wstring text;
    };
    tarvell::sys::CSafeDataHolder<TSiteError> m_error;
};

} // namespace tarvell::dwnld
