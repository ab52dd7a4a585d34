#pragma once
// A host for the main window with its own settings store, logger and
// in-memory URL history, the data folders of the product and no other
// dialogs. The program runs the window with it until the application object
// takes the host's place; tests derive from it and replace the effects.
#include <deque>
#include <mutex>

#include "app/main/main_dlg_host.h"
#include "core/logger/logger.h"
#include "core/settings/settings_store.h"

class CMainDlgBasicHost : public CMainDlgHost {
public:
    CMainDlgBasicHost();

    tarvell::settings::CSettingsProvider* GetSettings() override { return &m_settings; }
    tarvell::settings::CSettingsChanger* GetSettingsChanger() override { return &m_settings; }
    tarvell::logger::CLoggerBase* GetLogger() override { return &m_logger; }
    std::uint32_t GetLanguageId() override { return 1033; }
    std::wstring GetAppDataDir() override;
    std::wstring GetDefaultOutputDir() override;
    std::wstring GetVersionText() override;

    // Newest first, at most 256, no two equal (compared exactly).
    int AddUrlToHistory(const std::wstring& url) override;
    int GetUrlHistoryCount() override;
    bool GetUrlHistoryItem(int index, std::wstring& url) override;

    void PlayAppSound(bool success) override;
    void RunSettingsDialog(QWidget* parent) override;
    void ShowLogWindow() override;
    void RunAboutDialog(QWidget* parent) override;
    void ConfirmAndShutdown(QWidget* parent) override;

    tarvell::settings::CSettingsStore& Settings() { return m_settings; }
    tarvell::logger::CLogger& Logger() { return m_logger; }

private:
    tarvell::settings::CSettingsStore m_settings;
    tarvell::logger::CLogger m_logger;
    std::mutex m_historyLock;
    std::deque<std::wstring> m_history;
};
