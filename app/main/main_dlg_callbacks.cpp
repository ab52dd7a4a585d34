/*
 * Handles notifications from the URL processor, the content downloader, the path boxes and the
 * mailer. Each handler records results in the shared m_state under TStateLock and passes screen
 * updates to the window through posted messages. Recognition results are checked against
 * m_runningGeneration, so a URL replaced by a newer one cannot overwrite the current video.
 * OnPrepare creates the output file and the speed estimator before the content downloader runs.
 * OnStop, OnComplete and OnError then settle the final state and decide whether the output file is
 * kept.
 */
#include "app/main/main_dlg_shared.h"

void CMainDlg::OnCultureChanged(std::uint32_t, std::int32_t)
{
    UpdateCultureTexts();
}

void CMainDlg::OnSettingsChanged(std::int32_t)
{
    LogTrace(Logger()) << L"Apply settings";
    ApplyViewSettings();
}

void CMainDlg::OnRecognizeBegin(std::uint64_t, int)
{
    // A stop made by closing before this recognition began was lost when
    // the processor cleared its flags; make it again now that it runs.
    if (m_closing.Get()) {
        m_urlProcessor.Stop();
        return;
    }
    // Only the current recognition reports its start to the window.
    if (IsCurrentGeneration())
        Post(WM_URL_RECOGNIZER_STARTED);
}

void CMainDlg::OnRecognizeEnd(std::uint64_t ownerId, int)
{
    LogInformation(Logger()) << L"All items were recognized. ID: " << ownerId;
    // A recognition the user has replaced by a newer one: its results must
    // not overwrite the newer video.
    if (!IsCurrentGeneration()) {
        LogDebug(Logger()) << L"Results of an earlier URL are dropped. ID: " << ownerId;
        return;
    }
    TMediaItem item;
    std::vector<TMediaFile> files;
    bool found = false;
    const int count = m_urlProcessor.GetItemCount();
    // Picks the first readable item that has at least one file, together with every file it could
    // read. For example, if item 0 has no files and item 1 has three, item 1 and its three files
    // are used.
    for (int i = 0; i < count && !found; ++i) {
        TMediaItem candidate;
        if (!m_urlProcessor.GetItem(i, candidate))
            continue;
        const int fileCount = m_urlProcessor.GetFileCount(candidate.itemId);
        if (fileCount <= 0)
            continue;
        item = candidate;
        for (int f = 0; f < fileCount; ++f) {
            TMediaFile file;
            if (m_urlProcessor.GetFile(candidate.itemId, f, file))
                files.push_back(file);
        }
        found = true;
    }
    // If no item has files, the first readable item is still taken, so its title, description or
    // error can be shown.
    if (!found) {
        for (int i = 0; i < count; ++i) {
            if (m_urlProcessor.GetItem(i, item))
                break;
        }
    }
    std::wstring errorText;
    // The error text comes from the recognizer whose id matches the item's provider. Its error
    // code is discarded.
    for (const auto& [id, recognizer] : m_recognizers) {
        if (id == item.providerId && recognizer != nullptr) {
            int errorCode = 0;
            recognizer->GetRecognizeError(errorCode, errorText);
            break;
        }
    }
    bool imageReady = false;
    bool downloadImmediately = false;
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        // The generation is checked again under the lock, because a newer URL may have started
        // since the check above.
        if (s.generation != m_runningGeneration.Get())
            return;
        s.files = files;
        s.item = item;
        // A recognition the user stopped keeps its stopped state, even though its results are
        // stored.
        if (s.state != kStateRecognitionStopped)
            s.state = kStateRecognized;
        s.errorText = errorText;
        imageReady = s.imageReady;
        downloadImmediately = s.downloadImmediately;
    }
    if (!item.title.empty() || !item.description.empty() || !errorText.empty())
        Post(WM_UPDATE_VIDEO_INFO);
    // The thumbnail is fetched only if OnItemEnd has not fetched it already. imageReady is set
    // only while the generation is unchanged.
    if (!imageReady && DownloadThumbnail(item.thumbnailUrl)) {
        TStateLock g(m_state);
        if (m_state.Value().generation == m_runningGeneration.Get())
            m_state.Value().imageReady = true;
    }
    // Posted even when no thumbnail was downloaded.
    Post(WM_UPDATE_THUMBNAIL);
    // Asks m_thread10 to fetch the file size. A nonzero code only gets logged.
    if (const std::uint32_t code = FireRequest(m_thread10, 0); code != 0)
        LogFireFailure(L"Processor to get file size: ", code);
    if (downloadImmediately) {
        LogTrace(Logger()) << L"'Download Immediately' feature is enabled. Trying to download the file";
        // Automatic download starts only when the chosen item has files.
        if (!files.empty())
            Post(WM_AUTO_START_DOWNLOADER);
        else
            LogWarning(Logger()) << L"'Download Immediately' feature is enabled. No files to download";
    }
    Post(WM_URL_PROCESSED);
}

void CMainDlg::OnItemBegin(std::uint64_t, std::uint64_t, std::uint64_t, int) {}

void CMainDlg::OnItemEnd(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int)
{
    std::wstring thumbnailUrl;
    TMediaItem last;
    // The thumbnail URL comes from the first item with files. last holds the last readable item
    // scanned up to that point, and its title is what gets logged and shown.
    const int count = m_urlProcessor.GetItemCount();
    for (int i = 0; i < count; ++i) {
        TMediaItem candidate;
        if (!m_urlProcessor.GetItem(i, candidate))
            continue;
        last = candidate;
        if (m_urlProcessor.GetFileCount(candidate.itemId) > 0) {
            thumbnailUrl = candidate.thumbnailUrl;
            break;
        }
    }
    LogTrace(Logger()) << L"Some items were recognized. ID: " << ownerId << L"," << itemId << L"," << parentId
                       << L". " << last.title;
    // Stale generations are still logged, but they change no state.
    if (!IsCurrentGeneration())
        return;
    bool imageReady = false;
    {
        TStateLock g(m_state);
        imageReady = m_state.Value().imageReady;
    }
    if (!thumbnailUrl.empty() && !imageReady && DownloadThumbnail(thumbnailUrl)) {
        {
            TStateLock g(m_state);
            if (m_state.Value().generation == m_runningGeneration.Get())
                m_state.Value().imageReady = true;
        }
        // The window shows the thumbnail only after a successful download.
        PostShowThumbnail();
    }
    if (!last.title.empty() || !last.description.empty())
        Post(WM_UPDATE_VIDEO_INFO);
    Post(WM_URL_ITEM_PROCESSED);
}

void CMainDlg::OnItemNotify(std::uint64_t, std::uint64_t, std::uint64_t, int)
{
    Post(WM_URL_ITEM_NOTIFY);
}

void CMainDlg::OnItemError(std::uint64_t, std::uint64_t, std::uint64_t, TResult)
{
    Post(WM_URL_RECOGNIZER_FAILED);
}

std::uint32_t CMainDlg::CreateOutputFile(std::wstring& path, std::int64_t size)
{
    // The name is taken in one step with the file's creation, so a file
    // that appeared since the name was chosen is never truncated.
    std::uint32_t status = mainfile::CreateFileExclusive(path);
    if (status != 0)
        return status;
    status = m_outputFile.Open(path, size);
    // If the stream cannot be opened, the empty file just created is removed, so no file remains
    // under the video's name.
    if (status != 0)
        RemoveFileIfExists(path);
    return status;
}

// True only when there is exactly one section and its end is negative. For example, a single
// section 0..-1 gives true, while two sections give false.
bool CMainDlg::HasOpenEndedSection()
{
    auto* content = m_engine.contentDownloader.get();
    if (content == nullptr || content->GetSectionCount() != 1)
        return false;
    std::int64_t first = 0, last = 0, written = 0;
    content->GetSection(0, first, last, written);
    return last < 0;
}

bool CMainDlg::OnPrepare()
{
    // Called by the content downloader itself as it starts, so its running
    // flag is already set here and says nothing about a second download.
    LogTrace(Logger()) << L"Prepare video downloader: start";
    bool ok = true;
    std::wstring fileUrl, path;
    std::int64_t size = 0;
    // Without a URL and path the download is marked failed with kModNoFileToDownload. ok then
    // skips every later step except the estimator reset.
    if (!MakeOutputPath(fileUrl, size, path)) {
        LogWarning(Logger()) << L"File to download is not defined";
        TStateLock g(m_state);
        m_state.Value().state = kStateDownloadFailed;
        m_state.Value().error = MakeResult(kModNoFileToDownload, 0);
        m_state.Value().error2 = 0;
        ok = false;
    }
    // An unknown size is probed with a header request. If the probe fails or reports a length
    // under 1, the result is only logged: size stays 0 and preparation continues.
    if (ok && size == 0) {
        TMediaItem item;
        {
            TStateLock g(m_state);
            item = m_state.Value().item;
        }
        LogInformation(Logger()) << L"File downloading. Size of file is not defined. Trying to get file size.";
        TResult r = 0;
        m_startSizeDownloader.EndRequest();
        ApplyCookies(m_startSizeDownloader.GetRequestHeaders(), fileUrl, item);
        tarvell::web::TNetProxy proxy;
        GetNetProxy(proxy, true);
        m_startSizeDownloader.SetProxy(proxy);
        m_startSizeDownloader.SetCredentials(tarvell::web::TNetCredentials{});
        m_startSizeDownloader.SetUrl(fileUrl);
        r = 0;
        m_startSizeDownloader.DownloadInfo(r);
        if (r != 0) {
            LogError(Logger()) << L"File downloading. An error occurred at downloading file info. " << ResultText(r);
        } else if (m_startSizeDownloader.GetContentLength() < 1) {
            LogError(Logger()) << L"File downloading. File info is not downloaded. Response: "
                               << static_cast<std::int32_t>(m_startSizeDownloader.GetStatusCode());
        } else {
            size = m_startSizeDownloader.GetContentLength();
        }
    }
    // The size may have come from the file list after the download was set
    // up without it: one open-ended section is then split all the same.
    if (ok && size > 0 && HasOpenEndedSection()) {
        {
            TStateLock g(m_state);
            // Stored before splitting; the estimator reset below also reads totalBytes from the
            // state.
            m_state.Value().totalBytes = size;
        }
        SplitIntoSections();
        LogInformation(Logger()) << L"File downloading. Updated file size: " << size;
    }
    if (ok) {
        // Any file still open from an earlier download is closed before the new one is created.
        CloseOutputFile();
        const std::uint32_t status = CreateOutputFile(path, size);
        if (status != 0) {
            LogError(Logger()) << L"Failed to open output stream. Error: " << status << L", "
                               << tarvell::errhlp::FormatSystemMessage(status);
            TStateLock g(m_state);
            m_state.Value().state = kStateDownloadFailed;
            m_state.Value().error = MakeResult(kModOutputFile, status);
            m_state.Value().error2 = 0;
            ok = false;
        } else {
            {
                TStateLock g(m_state);
                // OnComplete reads this path to remove an unfinished file.
                m_state.Value().outputPath = path;
            }
            Post(WM_UPDATE_OUTPUT_DIR);
        }
    }
    // The estimator is reset only when the state knows a total, which is not necessarily the local
    // size. m_estimatorReset records that the reset happened.
    std::int64_t total = 0;
    {
        TStateLock g(m_state);
        total = m_state.Value().totalBytes;
    }
    if (total > 0) {
        std::lock_guard g(m_estimatorLock);
        m_estimator.Reset(static_cast<std::uint64_t>(total), 0.025);
        m_estimatorReset = true;
    }
    return ok;
}

void CMainDlg::OnStart()
{
    LogTrace(Logger()) << L"Video downloader: start";
    Post(WM_DOWNLOADER_STARTED);
}

void CMainDlg::OnStop()
{
    LogTrace(Logger()) << L"Video downloader: stop";
    // Marking the state stopped makes OnComplete remove the file and stops OnError from
    // overwriting the state with failed.
    CloseOutputFile();
    {
        TStateLock g(m_state);
        m_state.Value().state = kStateDownloadStopped;
    }
    Post(WM_DOWNLOADER_STOPPED);
}

void CMainDlg::OnPause()
{
    LogTrace(Logger()) << L"Video downloader: pause";
    Post(WM_DOWNLOADER_PAUSED);
}

void CMainDlg::OnResume()
{
    LogTrace(Logger()) << L"Video downloader: resume";
    Post(WM_DOWNLOADER_RESUMED);
}

void CMainDlg::OnComplete(TResult)
{
    LogTrace(Logger()) << L"Video downloader: complete";
    CloseOutputFile();
    {
        std::lock_guard g(m_estimatorLock);
        // The estimator is replaced with a default one, so the next download starts without old
        // timing data.
        m_estimator = tarvell::web::CRemainingTimeEstimator();
        m_estimatorReset = false;
    }
    std::wstring unfinishedPath;
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        s.downloadEnded = true;
        if (s.state != kStateDownloadStopped && s.state != kStateDownloadFailed)
            s.state = kStateDownloadComplete;
        else
            unfinishedPath = s.outputPath;
    }
    // A failed or stopped download leaves no file of zeros under the video's
    // name; only a complete one is kept.
    RemoveOutputFile(unfinishedPath);
    Post(WM_DOWNLOADER_FINISHED);
}

void CMainDlg::OnError(TResult result)
{
    LogError(Logger()) << L"Video downloader: an error occurred. " << ResultText(result);
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        // A stop the user made stays a stop, even if an error follows.
        if (s.state != kStateDownloadStopped)
            s.state = kStateDownloadFailed;
        // The preparation's own failure (a disk or permission error) says
        // more than the downloader's "refused"; keep it.
        if (s.error == 0) {
            s.error = result;
            s.error2 = 0;
        }
    }
    Post(WM_DOWNLOADER_FAILED);
}

void CMainDlg::OnProgress(const tarvell::web::TWebContentProgress* progress)
{
    // A null progress report changes nothing and posts nothing.
    if (progress == nullptr)
        return;
    {
        TStateLock g(m_state);
        m_state.Value().bytesWritten = static_cast<std::int64_t>(progress->bytesWritten);
        m_state.Value().averageSpeed = progress->averageSpeed;
    }
    Post(WM_DOWNLOADER_PROGRESS);
}

void CMainDlg::OnFileDropped(int, const wchar_t* path)
{
    if (path == nullptr)
        return;
    const std::wstring text(path);
    // A dropped existing file is replaced by its folder; any other text is used as it stands. Only
    // drops are added to the box's history, not typed paths.
    m_outputDirBox->setEditText(Q(IsExistingFile(text) ? FolderOf(text) : text));
    m_outputDirBox->AddWindowTextToHistory();
}

void CMainDlg::OnPathEntered(int, const wchar_t* text)
{
    if (text == nullptr)
        return;
    const std::wstring path(text);
    m_outputDirBox->setEditText(Q(IsExistingFile(path) ? FolderOf(path) : path));
}

void CMainDlg::OnSendComplete(const TResult*)
{
    LogInformation(Logger()) << L"Email was sent";
}
