/*
 * Forwards each main-window request to the program object and turns the program's out-parameter
 * getters into return values. Sounds and the default output folder go to free functions instead of
 * the program.
 */
#include "app/startup/main_dlg_app_host.h"

#include "app/history/output_folder.h"
#include "app/history/sound_player.h"
#include "app/startup/clipvane_program.h"

// The program object serves as the settings provider and the logger, while changes go to its
// settings store.
tarvell::settings::CSettingsProvider* CMainDlgAppHost::GetSettings() { return &m_program; }

tarvell::settings::CSettingsChanger* CMainDlgAppHost::GetSettingsChanger() { return &m_program.GetSettingsStore(); }

tarvell::logger::CLoggerBase* CMainDlgAppHost::GetLogger() { return &m_program; }

std::uint32_t CMainDlgAppHost::GetLanguageId() { return m_program.GetLanguageId(); }

std::wstring CMainDlgAppHost::GetAppDataDir()
{
    std::wstring folder;
    m_program.GetAppDataDir(folder);
    return folder;
}

std::wstring CMainDlgAppHost::GetDefaultOutputDir()
{
    std::wstring folder;
    apputil::GetDefaultOutputDir(folder);
    return folder;
}

// The version text is converted from QString to a wide string on each call.
std::wstring CMainDlgAppHost::GetVersionText() { return m_program.GetVersionText().toStdWString(); }

int CMainDlgAppHost::AddUrlToHistory(const std::wstring& url) { return m_program.AddUrlToHistory(url); }

int CMainDlgAppHost::GetUrlHistoryCount() { return m_program.GetUrlHistoryCount(); }

bool CMainDlgAppHost::GetUrlHistoryItem(int index, std::wstring& url)
{
    return m_program.GetUrlHistoryItem(index, url);
}

void CMainDlgAppHost::PlayAppSound(bool success) { apputil::PlayAppSound(success); }

void CMainDlgAppHost::RunSettingsDialog(QWidget* parent) { m_program.RunSettingsDialog(parent); }

void CMainDlgAppHost::ShowLogWindow() { m_program.ShowLogWindow(); }

void CMainDlgAppHost::RunAboutDialog(QWidget* parent) { m_program.RunAboutDialog(parent); }

void CMainDlgAppHost::ConfirmAndShutdown(QWidget* parent) { m_program.ConfirmAndShutdown(parent); }
