#include "app/main/main_dlg_shared.h"

bool CMainDlg::IsCurrentGeneration() const
{
    const std::uint64_t running = m_runningGeneration.Get();
    std::lock_guard g(m_state);
    return m_state.Value().generation == running;
}

void CMainDlg::RunUrlRecognizer(std::uint32_t)
{
    if (IsDownloadActive()) {
        LogWarning(Logger()) << L"URL recognizer. Cannot process URL - Video downloader is busy";
        return;
    }
    TResult ignored = 0;
    m_listSizeDownloader.Stop(ignored);
    std::wstring url;
    {
        TStateLock g(m_state);
        url = m_state.Value().url;
        m_state.Value().item.Clear();
        m_runningGeneration.Set(m_state.Value().generation);
    }
    LogTrace(Logger()) << L"URL recognizer. Trying to process URL: " << url;
    LogDebug(Logger()) << L"Try to stop URL recognizer";
    m_urlProcessor.Stop();
    LogDebug(Logger()) << L"URL recognizer was stopped";
    if (m_closing.Get())
        return;
    if (url.empty()) {
        LogError(Logger()) << L"URL recognizer. URL is not defined";
        return;
    }
    TResult r = 0;
    m_urlList.Parse(r, url);
    if (r != 0 || m_urlList.IsEmpty() || m_urlList.GetUrls().front().empty()) {
        LogError(Logger()) << L"URL recognizer. Invalid URL!";
        return;
    }
    // Only the first address is recognised, and only it may enter the
    // history: the rest of a pasted text is not an address we know.
    const std::wstring first = m_urlList.GetUrls().front();
    {
        TStateLock g(m_state);
        if (m_state.Value().generation == m_runningGeneration.Get())
            m_state.Value().recognizedUrl = first;
    }
    tarvell::web::TNetProxy proxy;
    GetNetProxy(proxy, true);
    m_urlProcessor.SetProxy(proxy);
    m_urlProcessor.SetCredentials(tarvell::web::TNetCredentials{});
    std::wstring language;
    if (tarvell::http::GetAcceptLanguage(m_host.GetLanguageId(), language)) {
        tarvell::util::TrimString(language);
        m_urlProcessor.SetAcceptLanguage(language);
    }
    r = 0;
    m_urlProcessor.Process(r, first);
    if (r != 0) {
        {
            TStateLock g(m_state);
            if (m_state.Value().generation == m_runningGeneration.Get()) {
                m_state.Value().error = r;
                m_state.Value().error2 = 0;
            }
        }
        LogError(Logger()) << L"URL recognizer failed. " << ResultText(r);
    }
}

void CMainDlg::RunFileSizeProcessor(std::uint32_t)
{
    // Armed before the closing flag is read, so a stop made by closing is
    // never lost between the two.
    m_listSizeDownloader.Rearm();
    if (m_closing.Get())
        return;
    if (m_listSizeDownloader.IsBusy()) {
        LogError(Logger()) << L"Processor to get file size is busy";
        return;
    }
    LogTrace(Logger()) << L"Processor to get file size: starting";
    TMediaItem item;
    std::vector<TMediaFile> files;
    {
        TStateLock g(m_state);
        item = m_state.Value().item;
        files = m_state.Value().files;
    }
    if (m_closing.Get())
        return;
    tarvell::web::TNetProxy proxy;
    GetNetProxy(proxy, true);
    m_listSizeDownloader.SetProxy(proxy);
    m_listSizeDownloader.SetCredentials(tarvell::web::TNetCredentials{});
    for (const TMediaFile& file : files) {
        if (m_closing.Get())
            break;
        if (file.url.empty())
            continue;
        m_listSizeDownloader.EndRequest();
        if (m_closing.Get())
            break;
        ApplyCookies(m_listSizeDownloader.GetRequestHeaders(), file.url, item);
        m_listSizeDownloader.SetUrl(file.url);
        TResult r = 0;
        m_listSizeDownloader.DownloadInfo(r);
        if (m_closing.Get())
            break;
        if (r != 0) {
            LogError(Logger()) << L"An error occurred at downloading file info. File id: " << file.fileId << L". "
                               << ResultText(r);
            continue;
        }
        const std::int64_t length = m_listSizeDownloader.GetContentLength();
        if (length <= 0) {
            LogError(Logger()) << L"File info is not downloaded. Response: "
                               << static_cast<std::int32_t>(m_listSizeDownloader.GetStatusCode())
                               << L". File id: " << file.fileId;
            continue;
        }
        if (SetFileSize(file.fileId, length)) {
            {
                TStateLock g(m_state);
                m_state.Value().sizedFileId = file.fileId;
            }
            // The id travels with the message too: the next probe may store
            // its own id before this message is handled.
            Post(WM_UPDATE_FILE_ENTRY, static_cast<std::uintptr_t>(file.fileId));
        } else {
            LogError(Logger()) << L"Cannot update the size of file. File id: " << file.fileId << L". Size: "
                               << length;
        }
    }
    LogTrace(Logger()) << L"Processor to get file size: work is complete";
}

void CMainDlg::RunStartStopListener(std::uint32_t code)
{
    Post(WM_ENABLE_DOWNLOAD_BUTTON, 0);
    if (IsDownloadActive()) {
        LogTrace(Logger()) << L"Video downloader is busy";
        // The question, when the settings ask for one, was answered on the
        // user-interface thread before this request was made.
        LogTrace(Logger()) << L"Trying to stop Video downloader";
        std::wstring path;
        bool claimed = false;
        {
            // A download being started is either started before this stop,
            // and stopped by it, or sees the claim and never starts.
            std::unique_lock start(m_startLock, std::try_to_lock);
            if (!start.owns_lock()) {
                LogTrace(Logger()) << L"Video downloader is starting; it is stopped once it runs";
                start.lock();
            }
            StopOperation();
            claimed = ClaimStop(path);
        }
        if (claimed) {
            // The partly written file does not survive a stop.
            RemoveOutputFile(path);
            Post(WM_DOWNLOADER_STOPPED);
            LogTrace(Logger()) << L"Video downloader was stopped";
        } else {
            // It ended before the stop: its file and its own final state stay.
            LogTrace(Logger()) << L"Video downloader has already finished";
        }
    } else if (code == kRequestStopDownload) {
        // The download ended while the user was asked; nothing to stop.
        LogTrace(Logger()) << L"Video downloader is not running";
    } else if (m_urlProcessor.IsBusy()) {
        LogTrace(Logger()) << L"URL recognizer is busy, trying to stop";
        {
            TStateLock g(m_state);
            m_state.Value().state = kStateRecognitionStopped;
        }
        {
            // As a stop of a download: a download that the finished
            // recognition starts meanwhile comes before or after this stop.
            std::lock_guard start(m_startLock);
            StopOperation();
        }
        Post(WM_URL_PROCESSED);
        LogTrace(Logger()) << L"URL recognizer was stopped";
    } else {
        std::wstring url, path;
        std::int64_t size = 0;
        if (MakeOutputPath(url, size, path)) {
            LogTrace(Logger()) << L"Trying to run Video downloader";
            Post(WM_START_DOWNLOADER);
        } else {
            LogTrace(Logger()) << L"Trying to run URL recognizer";
            Post(WM_START_URL_RECOGNIZER);
        }
    }
    Post(WM_ENABLE_DOWNLOAD_BUTTON, 1);
}

bool CMainDlg::ClaimStop(std::wstring& path)
{
    TStateLock g(m_state);
    _TCurrState& s = m_state.Value();
    if (s.downloadEnded)
        return false;
    s.state = kStateDownloadStopped;
    path = s.outputPath;
    return true;
}

void CMainDlg::CloseOutputFile()
{
    m_outputFile.Close();
}

void CMainDlg::RemoveOutputFile(const std::wstring& path)
{
    RemoveFileIfExists(path);
}
