#pragma once
// The main window's host in the real program: every request goes to the
// program object (settings, logger, history, sounds, the other dialogs and
// the power-off). User-interface thread unless the interface says otherwise.
#include "app/main/main_dlg_host.h"

class CClipvaneProgram;

class CMainDlgAppHost : public CMainDlgHost {
public:
    explicit CMainDlgAppHost(CClipvaneProgram& program) : m_program(program) {}

    tarvell::settings::CSettingsProvider* GetSettings() override;
    tarvell::settings::CSettingsChanger* GetSettingsChanger() override;
    tarvell::logger::CLoggerBase* GetLogger() override;
    std::uint32_t GetLanguageId() override;
    std::wstring GetAppDataDir() override;
    std::wstring GetDefaultOutputDir() override;
    std::wstring GetVersionText() override;

    int AddUrlToHistory(const std::wstring& url) override;
    int GetUrlHistoryCount() override;
    bool GetUrlHistoryItem(int index, std::wstring& url) override;

    void PlayAppSound(bool success) override;
    void RunSettingsDialog(QWidget* parent) override;
    void ShowLogWindow() override;
    void RunAboutDialog(QWidget* parent) override;
    void ConfirmAndShutdown(QWidget* parent) override;

private:
    CClipvaneProgram& m_program;
};
