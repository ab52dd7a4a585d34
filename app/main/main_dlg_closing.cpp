#include "app/main/main_dlg_shared.h"

void CMainDlg::StopWorkers()
{
    TResult ignored = 0;
    if (m_mailer)
        m_mailer->Stop();
    m_startSizeDownloader.Stop(ignored);
    m_listSizeDownloader.Stop(ignored);
    m_thread10.Stop();
    m_thread100.Stop();
    m_urlProcessor.Stop();
    m_thumbnailDownloader.Stop(ignored);
    if (m_engine.contentDownloader)
        m_engine.contentDownloader->Stop(ignored);
}

void CMainDlg::CloseWindow()
{
    if (m_closed)
        return;
    m_closed = true;
    m_closing.Set(true);
    m_windowExists = false;
    if (auto* changer = m_host.GetSettingsChanger()) {
        changer->SetString(names::kOutputDir, W(m_outputDirBox->currentText()));
        const int position = m_sectionSpin->value();
        changer->SetULong(names::kNumberOfDownloadThreads,
                          position >= 1 && position <= 250 ? static_cast<std::uint32_t>(position) : 12u);
        changer->SetBool(names::kDownloadFileImmediately, m_downloadImmediatelyBox->isChecked());
        changer->SetBool(names::kShutdownAfterComplete, m_shutdownBox->isChecked());
    }
    const bool wasRunning = IsDownloadActive();
    CloseOutputFile();
    StopWorkers();
    std::wstring path;
    // A download interrupted by closing leaves no partial file; one that has
    // ended keeps its file, whether or not the window has shown it yet.
    if (wasRunning && ClaimStop(path))
        RemoveOutputFile(path);
    if (m_alertWnd)
        m_alertWnd->close();
}

void CMainDlg::done(int result)
{
    CloseWindow();
    QDialog::done(result);
}
