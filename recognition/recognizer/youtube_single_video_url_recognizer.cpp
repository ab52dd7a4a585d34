/*
 * Recognize resets the held item, files and site error, then runs two paths in turn: the
 * information answer, and the watch page only when the answer gave no file. Afterwards it may
 * probe every file's size with header-only requests. Each request goes through RunRequest, which
 * sets m_inRequest under m_requestLock so that Stop can see a running request and abort it. The
 * providers read m_item and m_files through their own holders' locks, so they may be called while
 * a recognition runs. m_busy is set for the whole of Recognize and is cleared last, after
 * OnRecognizeEnd.
 */
#include "recognition/recognizer/youtube_single_video_url_recognizer.h"

#include <thread>
#include <utility>

#include "core/util/text_utils.h"
#include "localisation/names/setting_names.h"
#include "platform/http/http_api.h"
#include "recognition/youtube/youtube_url.h"

namespace tarvell::dwnld {

namespace {

// Passed to the downloader as its restart count and its delay between attempts, for every request
// of a recognition.
constexpr std::uint32_t kRestarts = 64;
constexpr std::uint32_t kDelayBetweenAttempts = 100; // milliseconds

// What a stopped recognition reports: it is not a success.
constexpr TResult kCancelled = MakeResult(0, tarvell::platform::http::kErrOperationCancelled);

// The characters that MakeVideoInfoUrl copies as they are; every other character is
// percent-encoded.
bool IsUnreserved(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'_' || c == L'.' || c == L'~';
}

} // namespace

CYoutubeSingleVideoUrlRecognizer::CYoutubeSingleVideoUrlRecognizer() : m_readBuffer(kReadBufferSize) {}

CYoutubeSingleVideoUrlRecognizer::~CYoutubeSingleVideoUrlRecognizer()
{
    Stop();
}

std::wstring CYoutubeSingleVideoUrlRecognizer::MakeVideoInfoUrl(const std::wstring& id)
{
    // An empty id gives no address, and RecognizeByVideoInfo then sends no request.
    if (id.empty())
        return {};
    std::wstring encoded;
    // Each character that is not unreserved becomes one "%XX" per UTF-8 byte: a space gives "%20",
    // and "é" (U+00E9, bytes C3 A9) gives "%C3%A9", since b >> 4 picks the high digit and b & 15
    // the low one.
    for (wchar_t c : id) {
        if (IsUnreserved(c)) {
            encoded += c;
            continue;
        }
        static const wchar_t* hex = L"0123456789ABCDEF";
        for (unsigned char b : tarvell::util::WideToUtf8(std::wstring(1, c))) {
            encoded += L'%';
            encoded += hex[b >> 4];
            encoded += hex[b & 15];
        }
    }
    return std::wstring(L"http://") + youtube::kSiteHost + L"/get_video_info?video_id=" + encoded +
           L"&hl=en&gl=US&ptk=vevo&el=detailpage";
}

// ------------------------------------------------------------ providers

int CYoutubeSingleVideoUrlRecognizer::GetItemCount()
{
    std::lock_guard g(m_item);
    // At most one item is ever held, so the count is 0 or 1.
    return m_item.Value().IsPresent() ? 1 : 0;
}

bool CYoutubeSingleVideoUrlRecognizer::GetItem(int index, TMediaItem& item)
{
    std::lock_guard g(m_item);
    if (index != 0 || !m_item.Value().IsPresent())
        return false;
    item = m_item.Value();
    return true;
}

bool CYoutubeSingleVideoUrlRecognizer::GetItemById(std::uint64_t itemId, TMediaItem& item)
{
    std::lock_guard g(m_item);
    if (!m_item.Value().IsPresent() || m_item.Value().itemId != itemId)
        return false;
    item = m_item.Value();
    return true;
}

// A Test result of 0 counts as a match. The item is copied through GetItem first, so the predicate
// runs with no lock held.
bool CYoutubeSingleVideoUrlRecognizer::FindItem(const CMediaItemPredicate* predicate, TMediaItem& item)
{
    if (predicate == nullptr)
        return false;
    TMediaItem held;
    if (!GetItem(0, held) || predicate->Test(held) != 0)
        return false;
    item = held;
    return true;
}

int CYoutubeSingleVideoUrlRecognizer::GetFileCount(std::uint64_t itemId)
{
    // The item's lock is taken before the file list's, in the one order the class uses for nesting
    // them. The files are given only for the held item's id, which TakeItem sets to 1.
    std::lock_guard g(m_item);
    if (m_item.Value().itemId != itemId)
        return 0;
    std::lock_guard f(m_files);
    return static_cast<int>(m_files.Value().size());
}

bool CYoutubeSingleVideoUrlRecognizer::GetFile(std::uint64_t itemId, int index, TMediaFile& file)
{
    std::lock_guard g(m_item);
    if (m_item.Value().itemId != itemId)
        return false;
    std::lock_guard f(m_files);
    if (index < 0 || static_cast<std::size_t>(index) >= m_files.Value().size())
        return false;
    file = m_files.Value()[static_cast<std::size_t>(index)];
    return true;
}

bool CYoutubeSingleVideoUrlRecognizer::HasFiles() const
{
    std::lock_guard g(m_files);
    return !m_files.Value().empty();
}

void CYoutubeSingleVideoUrlRecognizer::GetRecognizeError(int& code, std::wstring& text)
{
    const TSiteError error = m_error.Get();
    code = error.code;
    text = error.text;
}

// Taking and releasing m_busy's lock returns once no other thread holds that lock. It does not
// wait for a running Recognize, which holds the lock only briefly.
void CYoutubeSingleVideoUrlRecognizer::Synchronize()
{
    m_busy.Lock();
    m_busy.Unlock();
}

// ------------------------------------------------------------ stop

void CYoutubeSingleVideoUrlRecognizer::Stop()
{
    // The flag is set and m_inRequest is read under the same lock that RunRequest uses. So either
    // RunRequest sees the stop and sends nothing, or this method sees the request and aborts it.
    bool active = false;
    {
        std::lock_guard g(m_requestLock);
        m_stop.Set(true);
        active = m_inRequest;
    }
    // A request that was starting as the flag was set may clear the
    // downloader's own stop flag after an abort; abort until it has ended.
    // The downloader is left alone when no request runs, so an idle stop
    // never reaches a later recognition.
    while (active) {
        TResult r = 0;
        m_downloader.Abort(r);
        std::this_thread::yield();
        std::lock_guard g(m_requestLock);
        active = m_inRequest;
    }
    // The parsers are stopped only after no request runs, so no body that arrives later is parsed.
    m_infoParser.Stop();
    m_filesParser.Stop();
    m_answerParser.Stop();
    m_errorParser.Stop();
}

bool CYoutubeSingleVideoUrlRecognizer::RunRequest(TResult& result, bool headersOnly)
{
    {
        std::lock_guard g(m_requestLock);
        if (IsStopped()) {
            result = kCancelled;
            return false;
        }
        // From here until DownloadEx returns, Stop keeps aborting the downloader.
        m_inRequest = true;
    }
    m_downloader.DownloadEx(result, headersOnly);
    {
        std::lock_guard g(m_requestLock);
        // Clearing this under the lock ends Stop's abort loop.
        m_inRequest = false;
    }
    // A stopped request may end with result 0 and part of its body.
    if (IsStopped() || m_downloader.IsStopped()) {
        result = kCancelled;
        return false;
    }
    if (IsFailed(result))
        return false;
    // An answer of 3xx, 4xx or 5xx fails here even though the transfer itself succeeded.
    const std::int32_t status = m_downloader.GetStatusCode();
    return status >= 200 && status <= 299;
}

bool CYoutubeSingleVideoUrlRecognizer::ReadBody(std::string& bytes)
{
    tarvell::io::CIStreamBase<char>* in = m_downloader.GetResponseBodyStream();
    bytes.clear();
    // With no stream the body is empty and the read still counts as whole.
    if (in == nullptr)
        return true;
    const std::uint64_t size = in->GetSize();
    // The declared size is checked first. The loop checks again in case the stream yields more
    // than it declared. With the downloader capped at kMaxBodySize + 1 bytes (4194305), a longer
    // body grows to that size and fails.
    if (size > kMaxBodySize)
        return false;
    bytes.reserve(static_cast<std::size_t>(size));
    std::int32_t got = 0;
    while (in->Read(m_readBuffer.data(), static_cast<std::uint32_t>(m_readBuffer.size()), got) && got > 0) {
        bytes.append(m_readBuffer.data(), static_cast<std::size_t>(got));
        if (bytes.size() > kMaxBodySize)
            return false;
    }
    return true;
}

// ------------------------------------------------------------ recognition

TResult CYoutubeSingleVideoUrlRecognizer::Recognize(TResult& result, const std::wstring& url, int mode)
{
    {
        std::lock_guard g(m_busy);
        // A second caller is refused with kErrBusy and changes no state of the running
        // recognition.
        if (m_busy.Value()) {
            result = MakeResult(0, tarvell::sys::kErrBusy);
            return result;
        }
        m_busy.Value() = true;
    }
    {
        std::lock_guard g(m_requestLock);
        // The stop flag is cleared under the request lock, in the same order that Stop uses to set
        // it.
        m_stop.Set(false);
    }
    result = 0;
    m_error.Set(TSiteError());
    {
        std::lock_guard g(m_item);
        m_item.Value().Clear();
    }
    {
        std::lock_guard g(m_files);
        m_files.Value().clear();
    }
    m_responseHeaders.RemoveAll();

    CUrlRecognizerCallback* callback = GetCallback();
    const std::uint64_t id = GetId();
    if (callback != nullptr)
        callback->OnRecognizeBegin(id, mode);

    m_downloader.SetProxy(GetProxy());
    std::wstring pageUrl;
    // An address that FindSiteAddress does not turn into a site address is used as it was given.
    if (!youtube::FindSiteAddress(url, pageUrl))
        pageUrl = url;

    if (tarvell::settings::CSettingsChanger* options = m_downloader.GetOptionsChanger()) {
        namespace n = tarvell::names;
        options->SetString(n::kHttpVerb, L"GET");
        options->SetString(n::kHttpUserAgent, n::kDefaultUserAgent);
        options->SetULong(n::kWebNumberOfRestarts, kRestarts);
        options->SetULong(n::kWebDelayBetweenAttempts, kDelayBetweenAttempts);
        // One byte over the cap, so that a longer body shows itself.
        options->SetULongLong(n::kWebNumberOfBytesToDownload, kMaxBodySize + 1);
    }

    if (callback != nullptr && !IsStopped())
        callback->OnItemBegin(id, 1, 0, mode);

    RecognizeByVideoInfo(pageUrl);
    // Files from the answer leave result at 0, because the answer path reports no failure. Once
    // the page gives files, any failure it reported is dropped.
    if (!HasFiles()) {
        RecognizeByPage(result, pageUrl);
        if (HasFiles())
            result = 0;
    }

    if (callback != nullptr && !IsStopped())
        callback->OnItemEnd(id, 1, 0, mode);
    // Modes 2 and 3 raise a second OnItemEnd, with 1 as its last argument, and then probe file
    // sizes.
    if (mode == 2 || mode == 3) {
        if (callback != nullptr && !IsStopped())
            callback->OnItemEnd(id, 1, 0, 1);
        ProbeFileSizes();
    }
    // A stop turns even a result of 0 into kCancelled, unless files were already found.
    if (IsStopped() && !HasFiles())
        result = kCancelled;

    if (callback != nullptr) {
        if (IsFailed(result))
            callback->OnItemError(id, 1, 0, result);
        callback->OnRecognizeEnd(id, mode);
    }
    m_busy.Set(false);
    return result;
}

void CYoutubeSingleVideoUrlRecognizer::TakeItem(TMediaItem item, const std::wstring& sourceUrl)
{
    // The item always takes id 1 with no parent. GetFileCount and GetFile compare callers' ids
    // with this id.
    item.itemId = 1;
    item.parentItemId = 0;
    item.sourceUrl = sourceUrl;
    item.kind = kKindSingleVideo;
    item.typeId = kTypeIdSingleVideo;
    item.typeFlag = 1;
    m_item.Set(std::move(item));
}

void CYoutubeSingleVideoUrlRecognizer::AppendFile(TMediaFile file, int index)
{
    // File ids follow the parser's indexes, not the list positions. If GetFile fails for index 2,
    // the ids held are 1, 2 and 4.
    file.fileId = static_cast<std::uint64_t>(index) + 1;
    file.parentId = 0;
    std::lock_guard g(m_files);
    m_files.Value().push_back(std::move(file));
}

bool CYoutubeSingleVideoUrlRecognizer::RecognizeByVideoInfo(const std::wstring& pageUrl)
{
    std::wstring videoId;
    // When no video id is found in the address, the whole trimmed address is percent-encoded as
    // the id.
    if (!youtube::GetVideoIdFromUrl(pageUrl, videoId))
        videoId = pageUrl;
    tarvell::util::TrimString(videoId);
    const std::wstring infoUrl = MakeVideoInfoUrl(videoId);
    if (infoUrl.empty())
        return false;

    // This request carries none of the page's headers (no Accept-Language).
    m_downloader.GetRequestHeaders()->RemoveAll();
    m_downloader.SetUrl(infoUrl);
    TResult r = 0;
    std::string bytes;
    // Failures here are silent: they only lead to the page.
    if (!RunRequest(r, false) || !ReadBody(bytes) || IsStopped())
        return false;

    const std::wstring text = tarvell::util::Utf8ToWide(bytes);
    bool taken = false;
    TMediaItem item;
    if (m_answerParser.Parse(text) && m_answerParser.GetItemCount() > 0 && !IsStopped() &&
        m_answerParser.GetItem(0, item)) {
        // The answer parser's files are requested under that parser's own item id, which TakeItem
        // then overwrites with 1.
        const std::uint64_t parserItemId = item.itemId;
        TakeItem(std::move(item), pageUrl);
        taken = true;
        for (int i = 0; i < m_answerParser.GetFileCount(parserItemId); ++i) {
            TMediaFile file;
            if (m_answerParser.GetFile(parserItemId, i, file))
                AppendFile(std::move(file), i);
        }
    }
    m_answerParser.Stop();
    return taken;
}

bool CYoutubeSingleVideoUrlRecognizer::ReadPageError(std::wstring_view page)
{
    bool found = false;
    if (m_errorParser.Parse(page)) {
        TSiteError error;
        m_errorParser.GetError(error.code, error.text);
        // m_error changes only when the page holds a message. An earlier message is kept when a
        // later page has none.
        found = error.code != 0 || !error.text.empty();
        if (found)
            m_error.Set(std::move(error));
    }
    m_errorParser.Stop();
    return found;
}

TResult CYoutubeSingleVideoUrlRecognizer::RecognizeByPage(TResult& result, const std::wstring& pageUrl)
{
    result = 0;
    m_downloader.SetUrl(pageUrl);
    // The caller's request headers, from GetRequestHeaders, go with the page request only.
    m_downloader.GetRequestHeaders()->Append(&m_requestHeaders);
    if (!RunRequest(result, false)) {
        // An answer that is not 2xx is an error page: never read as the page.
        if (!IsFailed(result))
            result = MakeResult(kModPageNotRead, 0);
        return result;
    }
    if (m_downloader.GetResponseBodyStream() == nullptr) {
        result = MakeResult(kModOutputStreamUndefined, 0);
        return result;
    }
    std::string bytes;
    const bool whole = ReadBody(bytes);
    // The response headers are kept even when the body is too long or the request is stopped.
    m_responseHeaders.Append(m_downloader.GetResponseHeaders());
    if (IsStopped()) {
        result = kCancelled;
        return result;
    }
    if (!whole) {
        result = MakeResult(kModPageNotRead, tarvell::sys::kErrInvalidData);
        return result;
    }
    const std::wstring text = tarvell::util::Utf8ToWide(bytes);

    if (!m_infoParser.Parse(text)) {
        // A site message found here is kept in m_error, while the result still reports that the
        // page's information was not found.
        ReadPageError(text);
        result = MakeResult(kModPageInfoNotFound, 0);
        return result;
    }
    if (IsStopped()) {
        result = kCancelled;
        return result;
    }
    TMediaItem item;
    m_infoParser.GetItem(item);
    m_infoParser.Stop();
    TakeItem(std::move(item), pageUrl);

    if (!m_filesParser.Parse(text)) {
        ReadPageError(text);
        result = MakeResult(kModPageFilesNotFound, 0);
        return result;
    }
    // The files parser's files are read under item id 1.
    for (int i = 0; i < m_filesParser.GetFileCount(1); ++i) {
        TMediaFile file;
        if (m_filesParser.GetFile(1, i, file))
            AppendFile(std::move(file), i);
    }
    m_filesParser.Stop();
    if (IsStopped()) {
        result = kCancelled;
        return result;
    }
    // A page without files is a failure unless the site says why itself.
    if (!HasFiles() && !ReadPageError(text))
        result = MakeResult(kModPageFilesNotFound, 0);
    return result;
}

void CYoutubeSingleVideoUrlRecognizer::ProbeFileSizes()
{
    // The sizes are probed on copies, so no lock is held across the requests.
    const std::vector<TMediaFile> copies = m_files.Get();
    std::vector<std::int64_t> sizes;
    sizes.reserve(copies.size());
    for (const TMediaFile& file : copies) {
        // Each file's own size is pushed before the stop test, so sizes[i] always stands for
        // copies[i]. A file reached after a stop keeps the size it had.
        sizes.push_back(file.size);
        if (IsStopped())
            break;
        m_downloader.SetUrl(file.url);
        TResult r = 0;
        // The length of an error page is not the file's size.
        if (RunRequest(r, true))
            sizes.back() = m_downloader.GetContentLength();
    }
    std::lock_guard g(m_files);
    // Held files are matched to the probes by address. Two files with the same address both take
    // the first probed size, and a file that matches no probed address keeps its size.
    for (TMediaFile& held : m_files.Value()) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (copies[i].url == held.url) {
                held.size = sizes[i];
                break;
            }
        }
    }
}

} // namespace tarvell::dwnld
