#include "app/main/main_dlg_shared.h"

void CMainDlg::StopWorkers()
{
    TResult ignored = 0;
    if (m_mailer)
        m_mailer->Stop();
    // Before the listener is joined: it may be stopping a download whose
    // preparation waits for this probe.
    m_startSizeDownloader.Stop(ignored);
    m_listSizeDownloader.Stop(ignored);
    m_thread10.Stop();
    m_thread100.Stop();
    StopOperation();
}

void CMainDlg::StopOperation()
{
    TResult ignored = 0;
    m_urlProcessor.Stop();
    m_startSizeDownloader.Stop(ignored);
    m_thumbnailDownloader.Stop(ignored);
    if (auto* content = m_engine.contentDownloader.get())
        content->Stop(ignored);
    CloseOutputFile();
}

void CMainDlg::CloseWindow()
{
    if (m_closed)
        return;
    m_closed = true;
    m_closing.Set(true);
    m_windowExists = false;
    if (auto* changer = m_host.GetSettingsChanger()) {
        apputil::WriteAppText(*changer, names::kOutputDir, W(m_outputDirBox->currentText()), Logger());
        const int position = m_sectionSpin->value();
        apputil::WriteAppNumber(*changer, names::kNumberOfDownloadThreads,
                                position >= 1 && position <= 250 ? position : 12, Logger());
        apputil::WriteAppBool(*changer, names::kDownloadFileImmediately, m_downloadImmediatelyBox->isChecked(),
                              Logger());
        apputil::WriteAppBool(*changer, names::kShutdownAfterComplete, m_shutdownBox->isChecked(), Logger());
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
