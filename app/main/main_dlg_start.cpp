/*
 * Starts URL recognition and file downloads from the dialog's thread, and works out where a
 * download is written and how it is split. StartRecognizer resets the shared state, bumps its
 * generation and fires a request at m_thread1. StartFileDownload resolves the selected file and a
 * free output path through MakeOutputPath and GetOutputDir, marks the download active in m_state,
 * splits it into byte sections, and attaches the recognizer's cookies. It then starts the content
 * downloader under m_startLock unless a stop has already claimed it. A concurrent stop in
 * RunStartStopListener takes the same lock, so each download is either started and then stopped,
 * or never started.
 */
#include "app/main/main_dlg_shared.h"

void CMainDlg::StartRecognizer()
{
    // The running download uses the listed files; a new recognition would
    // take them away from it.
    if (IsDownloadActive()) {
        LogWarning(Logger()) << L"Start URL recognizer. Video downloader is busy (not completed)";
        return;
    }
    LogTrace(Logger()) << L"Trying to start URL recognizer";
    m_thumbnail->hide();
    m_infoBox->hide();
    m_infoBox->clear();
    ClearFileList();
    std::wstring text = W(m_urlBox->currentText());
    tarvell::util::TrimString(text);
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        // Everything from the previous video is reset so the handlers never show stale files,
        // errors or thumbnails while recognition runs.
        s.item.Clear();
        s.files.clear();
        s.totalBytes = 0;
        s.bytesWritten = 0;
        s.averageSpeed = 0;
        s.error = 0;
        s.error2 = 0;
        s.selectedFile = -1;
        s.outputPath.clear();
        s.errorText.clear();
        s.recognizedUrl.clear();
        s.imageReady = false;
        s.thumbnail = QImage();
        s.refusedImageUrl.clear();
        s.state = kStateRecognizing;
        s.url = text;
        // Worker code writes recognizedUrl and errors only while the generation still equals the
        // one it started with, so results from an older run are dropped.
        ++s.generation;
    }
    // A running processor is stopped first so the fired request starts clean.
    if (m_thread1.IsRunning())
        m_urlProcessor.Stop();
    // A non-zero code means the request was not delivered, and only the failure is logged.
    if (const std::uint32_t code = FireRequest(m_thread1, 0); code != 0)
        LogFireFailure(L"Start URL recognizer. ", code);
}

void CMainDlg::StartFileDownload()
{
    LogInformation(Logger()) << L"Starting file download";
    auto* content = m_engine.contentDownloader.get();
    if (IsDownloadActive()) {
        LogError(Logger()) << L"Video downloader is busy";
        return;
    }
    std::wstring fileUrl;
    std::wstring path;
    std::int64_t size = 0;
    // Without a content downloader or a usable file and path, the download is recorded as failed
    // with the module result kModNoFileToDownload.
    if (content == nullptr || !MakeOutputPath(fileUrl, size, path)) {
        LogWarning(Logger()) << L"File to download is not defined";
        {
            TStateLock g(m_state);
            _TCurrState& s = m_state.Value();
            s.state = kStateDownloadFailed;
            s.error = MakeResult(kModNoFileToDownload, 0);
            s.error2 = 0;
        }
        ShowFinalState();
        return;
    }
    LogTrace(Logger()) << L"Start downloading. File size: " << size;
    LogTrace(Logger()) << L"Start downloading. Output path: " << path;
    TMediaItem item;
    {
        // One step: a stop that sees this download active must also see its
        // own path, never the previous download's finished file.
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        s.state = kStateDownloading;
        // downloadEnded is cleared here; ClaimStop refuses to claim a download once it is set.
        s.downloadActive = true;
        s.downloadEnded = false;
        s.outputPath = path;
        s.totalBytes = size;
        // A new download starts clean: an old failure must not colour it.
        s.error = 0;
        s.error2 = 0;
        s.bytesWritten = 0;
        s.averageSpeed = 0;
        // The progress ceiling starts at one step and is raised by OnDownloaderProgress while the
        // total is unknown.
        s.progressRange = kProgressRangeStep;
        item = s.item;
    }
    // Called directly so the output folder enters the history at once, without a queued message.
    OnUpdateOutputDir();
    SplitIntoSections();
    ApplyCookies(content->GetRequestHeaders(), fileUrl, item);

    tarvell::web::TNetProxy proxy;
    // The proxy is fetched with false here, while the recognizer and size probe pass true.
    GetNetProxy(proxy, false);
    // A stop of this download from now on also ends its size probe.
    m_startSizeDownloader.Rearm();
    TResult r = 0;
    content->SetProxy(r, proxy);
    content->SetCredentials(r, tarvell::web::TNetCredentials{});
    content->SetOutputStream(r, &m_outputFile);
    content->SetUrl(r, fileUrl);
    bool stopped = false;
    {
        // One step for a stop, which stops and claims under the same lock:
        // it finds this download started, or this finds it claimed.
        std::lock_guard start(m_startLock);
        {
            TStateLock g(m_state);
            // A stop that ran during setup has already set kStateDownloadStopped, and Start is
            // then skipped.
            stopped = m_state.Value().state == kStateDownloadStopped;
        }
        if (!stopped)
            content->Start(r);
    }
    // Stopped while it was being set up: the stop has shown its final state.
    if (stopped) {
        LogTrace(Logger()) << L"Video downloader was stopped before it started";
        return;
    }
    if (r != 0) {
        LogError(Logger()) << L"Video downloader failed. Error: " << ResultText(r);
        {
            TStateLock g(m_state);
            _TCurrState& s = m_state.Value();
            // A stop claimed after Start failed keeps its stopped state; only the error codes are
            // recorded.
            if (s.state != kStateDownloadStopped)
                s.state = kStateDownloadFailed;
            s.error = r;
            s.error2 = 0;
        }
        ShowFinalState();
        return;
    }
    LogTrace(Logger()) << L"Video downloader is running";
}

bool CMainDlg::MakeOutputPath(std::wstring& fileUrl, std::int64_t& size, std::wstring& path)
{
    std::wstring title;
    TMediaFile file;
    bool haveFile = false;
    {
        TStateLock g(m_state);
        const _TCurrState& s = m_state.Value();
        title = s.item.title;
        if (s.selectedFile >= 0 && s.selectedFile < static_cast<int>(s.files.size())) {
            file = s.files[static_cast<std::size_t>(s.selectedFile)];
            haveFile = true;
        }
    }
    if (!haveFile || file.url.empty())
        return false;
    // With no title the file name is built from the local time.
    const std::wstring base = title.empty() ? apputil::MakeDefaultFileTitle(m_environment.GetLocalTime()) : title;
    std::wstring replacement = ReadString(names::kWordToReplaceFNameReservedSymbol);
    if (replacement.empty())
        replacement = names::kDefaultReplacement;
    std::wstring folder;
    if (!GetOutputDir(folder))
        return false;
    std::wstring extension = L"mpg";
    // The format is used as an offset from kVideoFormatFirst. A format outside the video range, or
    // with no known extension, keeps "mpg".
    if (file.format >= tarvell::dwnld::kVideoFormatFirst && file.format <= tarvell::dwnld::kVideoFormatLast) {
        std::wstring known;
        if (tarvell::dwnld::GetMediaFormatExtension(known, file.format - tarvell::dwnld::kVideoFormatFirst) &&
            !known.empty())
            extension = known;
    }
    std::wstring candidate;
    if (!apputil::MakeSafeFilePath(folder, base, extension, replacement, candidate))
        return false;
    // No free name: refuse rather than overwrite a file that is there.
    if (!mainfile::FindFreeFileName(candidate))
        return false;
    fileUrl = file.url;
    // A negative or zero size is passed on as 0, meaning unknown, which SplitIntoSections turns
    // into a single open section.
    size = file.size > 0 ? file.size : 0;
    path = candidate;
    return true;
}

bool CMainDlg::GetOutputDir(std::wstring& folder)
{
    std::wstring boxText;
    {
        TStateLock g(m_state);
        boxText = m_state.Value().outputDirText;
    }
    tarvell::util::TrimString(boxText);
    // The folder text stored in m_state is tried first, and a path to an existing file there means
    // its folder. Then the output-folder setting is tried, then the host's default, and false is
    // returned when none is usable.
    if (!boxText.empty()) {
        std::wstring candidate = boxText;
        if (IsExistingFile(candidate))
            candidate = FolderOf(candidate);
        if (IsUsableFolder(candidate)) {
            folder = candidate;
            return true;
        }
    }
    const std::wstring setting = ReadString(names::kOutputDir);
    if (!setting.empty() && IsUsableFolder(setting)) {
        folder = setting;
        return true;
    }
    const std::wstring fallback = m_host.GetDefaultOutputDir();
    if (!fallback.empty() && IsUsableFolder(fallback)) {
        folder = fallback;
        return true;
    }
    return false;
}

std::uint32_t CMainDlg::GetSectionCount()
{
    // The setting (default 12) is used only when there is no section box. With a box its text
    // alone decides.
    std::int64_t count = ReadULong(names::kNumberOfDownloadThreads, 12);
    std::wstring text;
    bool hasBox = false;
    {
        TStateLock g(m_state);
        text = m_state.Value().sectionText;
        hasBox = m_state.Value().hasSectionBox;
    }
    if (hasBox) {
        tarvell::util::TrimString(text);
        count = 0;
        // Only leading digits count, and parsing stops once the value passes 1000. For example,
        // "12a" gives 12, "" gives 0 and then 1, and "3000" stops at 3000 and is clamped to 250.
        for (wchar_t c : text) {
            if (c < L'0' || c > L'9')
                break;
            count = count * 10 + (c - L'0');
            if (count > 1000)
                break;
        }
    }
    if (count < 1)
        count = 1;
    if (count > 250)
        count = 250;
    return static_cast<std::uint32_t>(count);
}

void CMainDlg::SplitIntoSections()
{
    auto* content = m_engine.contentDownloader.get();
    if (content == nullptr)
        return;
    std::int64_t total = 0;
    {
        TStateLock g(m_state);
        total = m_state.Value().totalBytes;
    }
    std::uint32_t n = GetSectionCount();
    LogInformation(Logger()) << L"Define bytes to download. Bytes: " << total << L", threads: " << n;
    // An unknown size, or a size smaller than or equal to the section count, becomes one section
    // so no section is empty.
    if (total <= 0 || static_cast<std::int64_t>(n) >= total)
        n = 1;
    TResult r = 0;
    content->SetSectionCount(r, n, total > 0 ? total : 0);
    if (r != 0)
        return;
    if (n > 1) {
        // Sections have equal length and the last one absorbs the remainder. For example, 10 bytes
        // in 3 sections gives 0-2, 3-5 and 6-9.
        const std::int64_t length = total / n;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int64_t first = length * i;
            const std::int64_t last = (i + 1 == n) ? total - 1 : length * (i + 1) - 1;
            content->SetSection(r, i, first, last);
        }
    } else {
        // With no known size the single section runs from 0 to -1.
        content->SetSection(r, 0, 0, total > 0 ? total - 1 : -1);
    }
}

void CMainDlg::ApplyCookies(tarvell::web::CBaseWebHeaders* headers, const std::wstring& fileUrl,
                            const TMediaItem& item)
{
    if (headers == nullptr)
        return;
    // One Cookie header per request, rebuilt each time, so cookies of an
    // earlier video never travel with this one.
    while (headers->Remove(L"Cookie") == 0) {
    }
    std::wstring cookies;
    if (m_urlProcessor.GetRecognizerCookies(item.providerId, cookies) != 0 || cookies.empty())
        return;
    // Cookies go back only to the host that set them (or one of its
    // subdomains), never to a third party that serves the file.
    std::wstring scheme, cookieHost, fileHost, path, extra;
    std::int32_t port = 0;
    // The cookie's host is taken from the page URL, or from the source URL when there is no page
    // URL.
    const std::wstring& page = item.pageUrl.empty() ? item.sourceUrl : item.pageUrl;
    if (tarvell::http::CrackUrl(page, scheme, cookieHost, path, extra, port) != 0 ||
        tarvell::http::CrackUrl(fileUrl, scheme, fileHost, path, extra, port) != 0)
        return;
    // The hosts must be equal, or the file host must end in "." plus the cookie host. For example,
    // cdn.site.org matches site.org, but mysite.org does not, because the character before the
    // suffix is not a dot.
    const bool sameSite = fileHost == cookieHost ||
                          (fileHost.size() > cookieHost.size() + 1 &&
                           fileHost.compare(fileHost.size() - cookieHost.size(), cookieHost.size(), cookieHost) == 0 &&
                           fileHost[fileHost.size() - cookieHost.size() - 1] == L'.');
    if (!sameSite)
        return;
    std::vector<std::wstring> pieces;
    // The recognizer's cookies come as CRLF-separated lines that are joined into one header value;
    // an empty join adds no header.
    tarvell::util::SplitString(cookies, L"\r\n", pieces);
    const std::wstring value = tarvell::http::JoinCookieValues(pieces);
    if (!value.empty())
        headers->Add(L"Cookie", value);
}
