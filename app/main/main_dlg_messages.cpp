/*
 * Carries worker notifications to the dialog's own thread and acts on them there. Post wraps a
 * message code and two values in a CMainWindowMessage event and queues it with
 * QCoreApplication::postEvent, dropping it once m_windowExists is false. event() unpacks it on the
 * dialog's thread, drops it once m_closed is set, and otherwise routes it through Dispatch to one
 * handler before emitting messageHandled. The handlers copy the fields they need out of m_state
 * while holding TStateLock, then update widgets after the lock is released.
 */
#include "app/main/main_dlg_shared.h"

void CMainDlg::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Nothing is posted once the window is closing: its handlers would find
    // the workers stopped and the controls gone.
    if (!m_windowExists.load())
        return;
    QCoreApplication::postEvent(this, new CMainWindowMessage(message, wParam, lParam));
}

bool CMainDlg::event(QEvent* event)
{
    if (event->type() == CMainWindowMessage::EventType()) {
        // The static_cast is valid only because the event type was matched against
        // CMainWindowMessage::EventType() on the line above.
        const auto* message = static_cast<CMainWindowMessage*>(event);
        // A message posted before the window closed must not start work
        // on a window whose workers are stopped.
        if (m_closed)
            return true;
        Dispatch(message->Message(), message->WParam());
        // Emitted only after Dispatch has returned, so a listener sees the handler's effects;
        // codes that Dispatch ignores are reported too.
        emit messageHandled(message->Message());
        return true;
    }
    return QDialog::event(event);
}

void CMainDlg::Dispatch(std::uint32_t message, std::uintptr_t wParam)
{
    switch (message) {
    case WM_URL_RECOGNIZER_STARTED: OnUrlRecognizerStarted(); break;
    case WM_URL_ITEM_PROCESSED: OnUrlItemProcessed(); break;
    case WM_URL_PROCESSED: OnUrlProcessed(); break;
    case WM_URL_RECOGNIZER_FAILED: OnUrlRecognizerFailed(); break;
    // Accepted on purpose with no handler, so it does not fall through to the default case.
    case WM_URL_ITEM_NOTIFY: break;
    case WM_DOWNLOADER_STARTED: OnDownloaderStarted(); break;
    case WM_DOWNLOADER_STOPPED: OnDownloaderStopped(); break;
    case WM_DOWNLOADER_PAUSED: OnDownloaderPaused(); break;
    case WM_DOWNLOADER_RESUMED: OnDownloaderResumed(); break;
    case WM_DOWNLOADER_FINISHED: OnDownloaderFinished(); break;
    case WM_DOWNLOADER_FAILED: OnDownloaderFailed(); break;
    case WM_DOWNLOADER_PROGRESS: OnDownloaderProgress(); break;
    case WM_START_URL_RECOGNIZER: OnStartUrlRecognizer(); break;
    case WM_START_DOWNLOADER: OnStartDownloader(); break;
    case WM_AUTO_START_DOWNLOADER: OnAutoStartDownloader(); break;
    case WM_UPDATE_OUTPUT_DIR: OnUpdateOutputDir(); break;
    case WM_UPDATE_THUMBNAIL: OnUpdateThumbnail(); break;
    case WM_UPDATE_VIDEO_INFO: OnUpdateVideoInfo(); break;
    case WM_CLEAR_URL_LIST: OnClearUrlList(); break;
    case WM_RELOAD_URL_LIST: OnReloadUrlList(); break;
    case WM_UPDATE_FILE_ENTRY: OnUpdateFileEntry(wParam); break;
    case WM_ENABLE_DOWNLOAD_BUTTON: OnEnableDownloadButton(wParam); break;
    case AFX_WM_ON_CLOSEPOPUPWINDOW: OnAlertWindowClosed(); break;
    default: break;
    }
}

void CMainDlg::OnUrlRecognizerStarted()
{
    LogTrace(Logger()) << L"Message received: URL recognizer started";
    // The range goes back to 0..100 when recognition ends or a download starts.
    m_progress->setRange(0, 0); // a busy bar while the length of the work is unknown
    m_progress->show();
    ShowStatus([] { return ResText(100601, L"URL recognizing ..."); }, kColorBlack);
    SetDownloadButton(100033, L"Stop", 139);
    m_urlBox->setFocus();
}

void CMainDlg::OnUrlItemProcessed()
{
    LogTrace(Logger()) << L"Message received: 'URL-item' is processed";
}

void CMainDlg::OnUrlProcessed()
{
    LogTrace(Logger()) << L"Message received: URL is processed";
    m_progress->setRange(0, 100);
    m_progress->hide();
    RebuildFileList();
    // The URL values are read only after the list is rebuilt and the final state shown; the lock
    // is taken again here.
    ShowFinalState();
    std::wstring url;
    std::uint64_t fileId = 0;
    {
        TStateLock g(m_state);
        const _TCurrState& s = m_state.Value();
        if (!s.files.empty()) {
            // The address that the recognizer actually used goes into the history, not the raw
            // text typed in the box. recognizedUrl is empty when recognition never got as far as
            // parsing, and then the typed url is used.
            url = s.recognizedUrl.empty() ? s.url : s.recognizedUrl;
            // The range check keeps fileId at 0 when nothing is selected (selectedFile is -1 after
            // StartRecognizer) or the index is stale.
            if (s.selectedFile >= 0 && s.selectedFile < static_cast<int>(s.files.size()))
                fileId = s.files[static_cast<std::size_t>(s.selectedFile)].fileId;
        }
    }
    if (!url.empty()) {
        m_urlBox->AddToHistory(Q(url));
        m_host.AddUrlToHistory(url);
    }
    if (SelectFileListEntry(fileId)) {
        LogDebug(Logger()) << L"Message received: URL is processed. Selected file: " << fileId;
        m_fileList->update();
    } else {
        LogError(Logger()) << L"Message received: URL is processed. Failed to select file (id:" << fileId << L")";
    }
}

void CMainDlg::OnUrlRecognizerFailed()
{
    LogError(Logger()) << L"Message received: URL recognizer failed";
}

void CMainDlg::OnDownloaderStarted()
{
    LogTrace(Logger()) << L"Message received: Video downloader started";
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->show();
    EnableUrlInput(false);
    SetDownloadButton(100033, L"Stop", 139);
    ShowStatus([] { return ResText(100600, L"Trying to download selected file"); }, kColorBlack);
}

void CMainDlg::OnDownloaderStopped()
{
    LogTrace(Logger()) << L"Message received: Video downloader stopped";
    ShowFinalState();
}

void CMainDlg::OnDownloaderPaused()
{
    LogTrace(Logger()) << L"Message received: Video downloader paused";
}

void CMainDlg::OnDownloaderResumed()
{
    LogTrace(Logger()) << L"Message received: Video downloader resumed";
}

static_assert(apputil::kStateComplete == CMainDlg::kStateDownloadComplete);

void CMainDlg::OnDownloaderFinished()
{
    LogTrace(Logger()) << L"Message received: Video downloader finished";
    ShowFinalState();
    // URL input is unlocked here and not in OnDownloaderStopped, which only shows the final state.
    EnableUrlInput(true);
    int state = 0;
    std::size_t files = 0;
    {
        TStateLock g(m_state);
        // State and file count are taken together under one lock so the shutdown check sees a
        // consistent pair.
        state = m_state.Value().state;
        files = m_state.Value().files.size();
    }
    tarvell::settings::CSettingsProvider* settings = m_host.GetSettings();
    // A missing settings provider means no automatic shutdown. Otherwise apputil::IsShutdownDue
    // decides from the final state and the number of files, and the host asks for confirmation
    // before shutting down.
    if (settings == nullptr || !apputil::IsShutdownDue(*settings, state, files))
        return;
    m_host.ConfirmAndShutdown(this);
}

void CMainDlg::OnDownloaderFailed()
{
    TResult error = 0;
    std::uint32_t error2 = 0;
    {
        TStateLock g(m_state);
        error = m_state.Value().error;
        error2 = m_state.Value().error2;
    }
    // The stored result is split into its system and module parts, and these are logged together
    // with the second error code.
    LogError(Logger()) << L"Message received: Video downloader failed. "
                       << tarvell::errhlp::FormatErrorCodes(GetSystemCode(error), GetModuleCode(error), error2);
}

void CMainDlg::OnDownloaderProgress()
{
    std::int64_t written = 0;
    double speed = 0;
    std::int64_t range = 0;
    std::int64_t total = 0;
    {
        TStateLock g(m_state);
        written = m_state.Value().bytesWritten;
        speed = m_state.Value().averageSpeed;
        range = m_state.Value().progressRange;
        total = m_state.Value().totalBytes;
    }
    std::uint32_t hours = 0, minutes = 0, seconds = 0;
    bool estimated = false;
    // An estimate is tried only when the total size is known. m_estimatorLock guards the estimator
    // against the thread that resets it, and Estimate must return 0 for the time to be shown.
    if (total > 0) {
        std::lock_guard g(m_estimatorLock);
        if (m_estimatorReset)
            estimated = m_estimator.Estimate(static_cast<std::uint64_t>(written), hours, minutes, seconds) == 0;
    }
    ShowStatus(
        [=] {
            QString remaining;
            if (estimated) {
                const std::wstring h = std::to_wstring(hours), m = std::to_wstring(minutes),
                                   s = std::to_wstring(seconds);
                // The largest non-zero unit picks the form. For example, 0 h 5 min 0 s gives the
                // minutes-and-seconds text with "5" and "0". All three at zero shows no remaining
                // time at all.
                if (hours != 0)
                    remaining = Q(tarvell::util::FormatPlaceholders(
                        ResString(100606, L"Remaining time: {#} hours {#} minutes {#} seconds"), h, m, s));
                else if (minutes != 0)
                    remaining = Q(tarvell::util::FormatPlaceholders(
                        ResString(100607, L"Remaining time: {#} minutes {#} seconds"), m, s));
                else if (seconds != 0)
                    remaining =
                        Q(tarvell::util::FormatPlaceholders(ResString(100608, L"Remaining time: {#} seconds"), s));
            }
            QString status;
            // Until the first byte arrives only "Downloading file ..." is shown. After that the
            // byte count is shown, then "/total" when the size is known and the speed when it is
            // above 0.001.
            if (written != 0) {
                status = LabelText(100604, L"Downloaded bytes") + QStringLiteral(" ") +
                         Q(tarvell::web::FormatByteCount(written, true, false));
                if (total > 0)
                    status += QStringLiteral("/") + Q(tarvell::web::FormatByteCount(total, false, false));
                if (speed > 0.001)
                    status += QStringLiteral(" (") + Q(tarvell::web::FormatSpeed(speed)) + QStringLiteral(")");
            } else {
                status = ResText(100605, L"Downloading file") + QStringLiteral(" ...");
            }
            if (!remaining.isEmpty())
                status += QStringLiteral(". ") + remaining;
            return status;
        },
        kColorBlack);

    float percent = 0;
    // With a known total the bar shows the true share. Without one, progressRange serves as a
    // moving ceiling, so the bar keeps advancing.
    if (total > 0) {
        percent = static_cast<float>(written) * 100.0f / static_cast<float>(total);
    } else if (written < range) {
        percent = static_cast<float>(written) * 100.0f / static_cast<float>(range);
    } else {
        // The ceiling grows in whole steps until it passes the written count, and is stored back
        // so the next update starts from it. For example, with a step of 100, range 100 and 250
        // bytes written, range becomes 300 and the bar shows 83%.
        while (range <= written)
            range += kProgressRangeStep;
        {
            TStateLock g(m_state);
            m_state.Value().progressRange = range;
        }
        percent = static_cast<float>(written) * 100.0f / static_cast<float>(range);
    }
    // The clamp keeps the bar in 0..100 even if written exceeds a total that was reported too
    // small.
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    m_progress->setValue(static_cast<int>(percent));
}

void CMainDlg::OnStartUrlRecognizer()
{
    LogTrace(Logger()) << L"Message received: Start URL recognizer";
    StartRecognizer();
}

void CMainDlg::OnStartDownloader()
{
    LogTrace(Logger()) << L"Message received: Start Video downloader";
    StartFileDownload();
}

void CMainDlg::OnAutoStartDownloader()
{
    LogTrace(Logger()) << L"Message received: Auto start Video downloader";
    std::vector<TMediaFile> files;
    {
        TStateLock g(m_state);
        // The file list is copied so the selection runs without holding the state lock.
        files = m_state.Value().files;
    }
    if (files.empty()) {
        LogWarning(Logger()) << L"Cannot start file downloading. No files to download";
        return;
    }
    // The preferred format and frame come from settings, with 0 as the default. A negative index
    // means no listed file fits.
    const int index = SelectFileToDownload(files, ReadInt(names::kPreferredVideoFormat, 0),
                                           ReadInt(names::kPreferredVideoFrame, 0));
    if (index < 0) {
        LogWarning(Logger()) << L"Cannot start file downloading. A file to download is not found";
        return;
    }
    {
        TStateLock g(m_state);
        // The chosen index is stored before StartFileDownload, which reads selectedFile through
        // MakeOutputPath.
        m_state.Value().selectedFile = index;
    }
    LogDebug(Logger()) << L"Trying to download the file. Index of selected file: " << static_cast<std::int32_t>(index);
    StartFileDownload();
}

void CMainDlg::OnUpdateOutputDir()
{
    std::wstring path;
    {
        TStateLock g(m_state);
        path = m_state.Value().outputPath;
    }
    if (path.empty())
        return;
    // Only the folder enters the output-folder history, never the file name. An empty folder adds
    // nothing.
    const std::wstring folder = FolderOf(path);
    if (!folder.empty())
        m_outputDirBox->AddToHistory(Q(folder));
}

void CMainDlg::OnUpdateThumbnail()
{
    bool ready = false;
    QImage image;
    std::wstring path;
    {
        TStateLock g(m_state);
        ready = m_state.Value().imageReady;
        image = m_state.Value().thumbnail;
        path = m_state.Value().imagePath;
    }
    m_thumbnail->show();
    // Not ready shows the default image. A decoded image is preferred over a path, and a file that
    // fails to load falls back to the default. When the image is ready but has neither, the
    // current picture stays.
    if (!ready) {
        m_thumbnail->LoadDefaultImage();
    } else if (!image.isNull()) {
        m_thumbnail->FitImage(image);
    } else if (!path.empty()) {
        if (m_thumbnail->LoadImageFile(Q(path)) != 0)
            m_thumbnail->LoadDefaultImage();
    }
    m_thumbnail->update();
}

void CMainDlg::OnUpdateVideoInfo()
{
    LogTrace(Logger()) << L"Message received: 'Update video info...'";
    // The item, file count and error are copied under one lock so the box is filled from a single
    // snapshot.
    TMediaItem item;
    std::size_t files = 0;
    std::wstring errorText;
    {
        TStateLock g(m_state);
        item = m_state.Value().item;
        files = m_state.Value().files.size();
        errorText = m_state.Value().errorText;
    }
    LogTrace(Logger()) << L"Processing of 'Update video info...' message. Try add the title: " << item.title;
    m_infoBox->show();
    ShowVideoInfo(item, files, errorText);
}

void CMainDlg::ShowVideoInfo(const TMediaItem& item, std::size_t files, const std::wstring& errorText)
{
    m_infoBox->clear();
    // An error comes first, followed by a blank line, and the video details still follow it.
    if (!errorText.empty())
        AppendRichEditError(m_infoBox, Q(errorText + L"\r\n\r\n"));
    auto line = [this](unsigned id, const wchar_t* heading, const std::wstring& value) {
        // Fields with empty values produce no heading, so the box lists only what the recognizer
        // found.
        if (value.empty())
            return;
        AppendRichEditHeading(m_infoBox, LabelText(id, heading));
        AppendRichEditNormal(m_infoBox, QStringLiteral(" "));
        AppendRichEditValue(m_infoBox, Q(value));
        AppendRichEditNormal(m_infoBox, QStringLiteral("\r\n"));
    };
    line(100501, L"Video", item.title);
    line(100502, L"Description", item.description);
    line(100503, L"About Author", item.author);
    line(100505, L"Category", item.category);
    line(100506, L"Artist", item.artist);
    // The Files line is added only for a positive count; a count of 0 would otherwise print "0".
    if (files > 0)
        line(100504, L"Files", std::to_wstring(files));
    line(100507, L"Tags", item.tags);
    // The cursor is moved back to the start so a long description does not leave the box scrolled
    // to its end.
    m_infoBox->moveCursor(QTextCursor::Start);
    m_infoBox->update();
}

void CMainDlg::OnClearUrlList()
{
    // clear() empties the edit text as well, so the typed text is saved and restored. m_fillMark
    // is set to 123 around the refill and reset to 0 afterwards.
    const QString text = m_urlBox->currentText();
    m_urlBox->m_fillMark = 123;
    m_urlBox->clear();
    m_urlBox->setEditText(text);
    m_urlBox->m_fillMark = 0;
    m_urlBox->update();
}

void CMainDlg::OnReloadUrlList()
{
    FillUrlList();
}

void CMainDlg::OnUpdateFileEntry(std::uintptr_t fileId)
{
    TMediaFile file;
    bool found = false;
    {
        TStateLock g(m_state);
        // A zero wParam falls back to the last id stored in sizedFileId. The file size probe sends
        // the id itself, so a later probe that overwrites sizedFileId does not redirect this
        // update.
        const std::uint64_t id = fileId != 0 ? fileId : m_state.Value().sizedFileId;
        for (const TMediaFile& f : m_state.Value().files) {
            if (f.fileId == id) {
                file = f;
                found = true;
                break;
            }
        }
    }
    // A file that is no longer listed, for example after a new recognition cleared the list, is
    // silently skipped.
    if (found)
        UpdateFileListEntry(file);
}

void CMainDlg::OnEnableDownloadButton(std::uintptr_t enable)
{
    // Any non-zero wParam enables the button; RunStartStopListener sends 0 at its start and 1 at
    // its end.
    m_downloadButton->setEnabled(enable != 0);
}

void CMainDlg::OnAlertWindowClosed()
{
    LogTrace(Logger()) << L"Alert window was closed";
}
