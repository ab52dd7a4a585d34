/*
 * Handles the main window's commands: pasting and opening URLs, starting or stopping a download,
 * the settings, about, log and bug-report actions, the output folder, and changes in the URL box
 * and file list. Pasting is refused while IsDownloadActive reports a download. A stop must also be
 * confirmed at that time. Choices the workers read, such as the selected file and the
 * download-at-once flag, go into the shared state under its lock. A download is started or stopped
 * by a request fired to m_thread100.
 */
#include "app/main/main_dlg_shared.h"

// Busy if the engine's content downloader reports it is running, or if the shared state's
// downloadActive flag is set. The flag is read under the state lock. ShowFinalState clears it once
// a download has stopped, failed or completed.
bool CMainDlg::IsDownloadActive()
{
    if (m_engine.contentDownloader && m_engine.contentDownloader->IsRunning())
        return true;
    TStateLock g(m_state);
    return m_state.Value().downloadActive;
}

void CMainDlg::OnPasteUrl()
{
    if (IsDownloadActive()) {
        LogInformation(Logger()) << L"Try to paste URL: video downloader is busy";
        return;
    }
    PasteUrlFromClipboard();
}

void CMainDlg::PasteUrlFromClipboard()
{
    std::wstring text;
    // A non-zero result from the clipboard read leaves the box untouched, and so does text that
    // trims to nothing.
    if (tarvell::util::GetClipboardText(text) != 0)
        return;
    tarvell::util::TrimString(text);
    if (!text.empty())
        PasteUrl(text);
}

void CMainDlg::PasteUrl(const std::wstring& text)
{
    if (text.empty() || m_urlBox == nullptr)
        return;
    if (IsDownloadActive()) {
        LogInformation(Logger()) << L"Try to paste URL: video downloader is busy";
        return;
    }
    // The text is set and the box repainted before StartRecognizer runs, so the pasted address is
    // already on screen. Focus then returns to the box.
    m_urlBox->setEditText(Q(text));
    m_urlBox->repaint();
    StartRecognizer();
    m_urlBox->setFocus();
}

void CMainDlg::OnOpenUrl()
{
    // A source URL stored for the recognized item wins over whatever is typed in the box.
    std::wstring text = W(m_urlBox->currentText());
    {
        TStateLock g(m_state);
        if (!m_state.Value().item.sourceUrl.empty())
            text = m_state.Value().item.sourceUrl;
    }
    tarvell::util::TrimString(text);
    if (text.empty())
        return;
    // Only web addresses go to the browser; anything else would be run by
    // whatever the desktop associates with it.
    if (!tarvell::mfc::IsWebAddress(Q(text))) {
        LogWarning(Logger()) << L"Open URL: not a web address: " << text;
        return;
    }
    tarvell::mfc::GetShellOpener()->OpenUrl(Q(text));
}

void CMainDlg::OnDownload()
{
    LogTrace(Logger()) << L"'Download' button was clicked";
    FireListener();
}

void CMainDlg::OnStartKey()
{
    LogTrace(Logger()) << L"Accelerator: start download (URL processing)";
    FireListener();
}

void CMainDlg::FireListener()
{
    // A plain toggle request is sent unless a download is active and the confirm setting (on by
    // default) is set. In that case any answer but Yes sends nothing, and Yes sends an explicit
    // stop request instead. With the setting off, an active download just gets the toggle.
    std::uint32_t code = kRequestToggle;
    // The question is asked here, on the user-interface thread, before the
    // listener is told; the listener itself never waits for the user.
    if (IsDownloadActive() && ReadBool(names::kShowConfirmDialogToStopDownload, true)) {
        const auto answer = QMessageBox::question(this, ResText(100390, L"Stop Operation"),
                                                  ResText(100391, L"Are you sure you want to stop the operation?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        code = kRequestStopDownload;
    }
    if (FireRequest(m_thread100, code) != 0)
        LogTrace(Logger()) << L"Failed to start operation 'Download'";
}

void CMainDlg::LogFireFailure(const wchar_t* prefix, std::uint32_t code)
{
    LogError(Logger()) << prefix << L"'Fire' failed. Error: " << code << L". "
                       << tarvell::errhlp::FormatSystemMessage(code);
}

void CMainDlg::OnSettings()
{
    LogTrace(Logger()) << L"Try view settings";
    m_host.RunSettingsDialog(this);
}

void CMainDlg::OnAbout()
{
    m_host.RunAboutDialog(this);
}

void CMainDlg::OnBrowseOutputDir()
{
    std::wstring text = W(m_outputDirBox->currentText());
    tarvell::util::TrimString(text);
    const QString start = IsExistingFolder(text) ? Q(text) : QString();
    QString chosen;
    // The picker starts at the typed folder only if it exists. A cancelled pick or an empty choice
    // leaves the box's history unchanged.
    if (!tarvell::mfc::GetShellOpener()->PickFolder(this, QStringLiteral("Select a Folder"), start, chosen))
        return;
    if (chosen.isEmpty())
        return;
    m_outputDirBox->AddToHistory(chosen);
}

void CMainDlg::OnReportBugs()
{
    LogTrace(Logger()) << L"Report bugs ...";
    tarvell::util::TOsVersionInfo os;
    tarvell::util::GetOsVersionInfo(os);
    const std::wstring osText = tarvell::util::GetOsVersionText(os);
    std::wstring body = L"Hi, ";
    body += kSupportFirstName;
    body += L"!\r\n\r\n";
    body += L"Clipvane not working correctly.\r\n";
    body += L"OS Version: " + osText + L".\r\n";
    body += L"Program Version: " + m_host.GetVersionText() + L".\r\n\r\n";
    body += L"Error description: ";
    body += L"\r\n\r\n\r\n\r\n";
    body += L"Thanks";
    if (m_mailer)
        m_mailer->Send(L"Clipvane Error", body, kSupportAddress);
}

void CMainDlg::OnShowLogs()
{
    m_host.ShowLogWindow();
}

void CMainDlg::OnOpenOutputDir()
{
    std::wstring text = W(m_outputDirBox->currentText());
    tarvell::util::TrimString(text);
    if (text.empty())
        return;
    // When the box names an existing file, its folder is opened instead. A non-zero code from the
    // shell call is logged with its system message.
    if (IsExistingFile(text))
        text = FolderOf(text);
    const std::uint32_t code = OpenFolderInShell(text);
    if (code != 0) {
        LogError(Logger()) << L"Cannot open directory: " << text << L". Error: " << code << L", "
                           << tarvell::errhlp::FormatSystemMessage(code);
    }
}

void CMainDlg::OnDownloadImmediately()
{
    TStateLock g(m_state);
    // Stored in the shared state under its lock, unlike the shutdown option below, which is
    // written to the settings only when the host offers a changer.
    m_state.Value().downloadImmediately = m_downloadImmediatelyBox->isChecked();
}

void CMainDlg::OnShutdownAfterComplete()
{
    if (auto* changer = m_host.GetSettingsChanger())
        apputil::WriteAppBool(*changer, names::kShutdownAfterComplete, m_shutdownBox->isChecked(), Logger());
}

void CMainDlg::OnUrlEditChange()
{
    StartRecognizer();
    m_urlBox->setFocus();
}

void CMainDlg::OnUrlSelChange()
{
    if (m_urlBox->m_fillMark == 123)
        return;
    // The picked history item is copied into the edit text first, so StartRecognizer works on the
    // chosen address.
    if (m_urlBox->count() > 0 && m_urlBox->currentIndex() >= 0)
        m_urlBox->setEditText(m_urlBox->itemText(m_urlBox->currentIndex()));
    StartRecognizer();
    m_urlBox->setFocus();
}

void CMainDlg::OnFileSelChange()
{
    const int position = m_fileList->currentIndex();
    if (position < 0) {
        LogWarning(Logger()) << L"File was not selected";
        return;
    }
    {
        TStateLock g(m_state);
        // Stored as an index into the state's files; RebuildFileList fills the combo in the same
        // order as those files.
        m_state.Value().selectedFile = position;
    }
    LogTrace(Logger()) << L"User selects a file: " << static_cast<std::int32_t>(position);
}
