#pragma once
// What the main window needs from the program around it: settings, logger,
// URL history, data folders, sounds, the other dialogs and the power-off
// after a download. The application implements it; tests implement it with
// fakes, so no test plays a sound, opens a window of another part or powers
// anything off. Called on the user-interface thread unless noted.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "core/sys/result.h"
#include "download/web/web_types.h"

class QWidget;

namespace tarvell::settings {
class CSettingsProvider;
class CSettingsChanger;
} // namespace tarvell::settings
namespace tarvell::logger {
class CLoggerBase;
} // namespace tarvell::logger

class CMainDlgHost {
public:
    virtual ~CMainDlgHost() = default;

    // Any thread.
    virtual tarvell::settings::CSettingsProvider* GetSettings() = 0;
    virtual tarvell::settings::CSettingsChanger* GetSettingsChanger() = 0;
    virtual tarvell::logger::CLoggerBase* GetLogger() = 0;
    virtual std::uint32_t GetLanguageId() = 0;
    // The program's per-user data folder (created when missing) and the
    // default output folder inside it.
    virtual std::wstring GetAppDataDir() = 0;
    virtual std::wstring GetDefaultOutputDir() = 0;
    virtual std::wstring GetVersionText() = 0;

    // The URL history, newest first; any thread.
    virtual int AddUrlToHistory(const std::wstring& url) = 0;
    virtual int GetUrlHistoryCount() = 0;
    virtual bool GetUrlHistoryItem(int index, std::wstring& url) = 0;

    virtual void PlayAppSound(bool success) = 0;
    virtual void RunSettingsDialog(QWidget* parent) = 0;
    virtual void ShowLogWindow() = 0;
    virtual void RunAboutDialog(QWidget* parent) = 0;
    // Runs the confirm-shutdown countdown and, unless the user stops it,
    // powers the computer off.
    virtual void ConfirmAndShutdown(QWidget* parent) = 0;
};

// Hands the problem report to the user's mail program on a thread of its
// own. Send returns at once; Stop ends a send in progress and waits for it.
class CBugReportMailer {
public:
    virtual ~CBugReportMailer() = default;
    virtual TResult Send(const std::wstring& subject, const std::wstring& text, const std::wstring& recipient) = 0;
    virtual void Stop() = 0;
};

// Time, randomness and the system proxy, as the window's workers see them.
// Any thread.
class CMainDlgEnvironment {
public:
    virtual ~CMainDlgEnvironment() = default;
    virtual std::tm GetLocalTime() = 0;
    // 12 random characters of [0-9a-z].
    virtual void MakeRandomName(std::wstring& name) = 0;
    virtual void GetDefaultProxy(TResult& result, tarvell::web::TNetProxy& proxy) = 0;
    virtual void GetLocalProxy(TResult& result, tarvell::web::TNetProxy& proxy) = 0;
    virtual std::unique_ptr<CBugReportMailer> MakeMailer() = 0;
};

// The environment of a real run: the local clock, the system's random
// names and the environment's proxy variables.
CMainDlgEnvironment& GetSystemEnvironment();
