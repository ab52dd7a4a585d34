#pragma once
// What the main window's tests give it in place of the desktop: a host that
// counts sounds and power-offs instead of making them, a fixed clock, names
// that repeat, no system proxy, a mailer that keeps the mail, and a log that
// the tests can search.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QString>

#include "app/controls/shell_opener.h"
#include "app/main/main_dlg.h"
#include "app/main/main_dlg_host.h"
#include "core/logger/logger.h"
#include "core/settings/settings_store.h"
#include "core/logger/logger_appender.h"
#include "core/util/sys_utils.h"

namespace maintest {

class CLogCollector : public tarvell::logger::CLoggerAppender {
public:
    void Append(const tarvell::logger::TSystemTime*, std::uint32_t, tarvell::logger::TLogLevel level,
                const wchar_t*, const wchar_t* message) override;
    bool Contains(const std::wstring& text) const;
    std::vector<std::wstring> Lines() const;
    // Lines of the level that contain the text.
    int Count(tarvell::logger::TLogLevel level, const std::wstring& text) const;
    // Waits, on any thread, for a line after the first `from` lines that
    // contains one of the texts; false when none came within the limit.
    bool WaitForAny(std::size_t from, const std::vector<std::wstring>& texts,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_added;
    std::vector<std::wstring> m_lines;
    std::vector<tarvell::logger::TLogLevel> m_levels;
};

// A host with its own settings store, logger and in-memory URL history,
// the product's data folders under the test's home, and counters in place
// of the sounds, the other dialogs and the power-off.
class CTestHost : public CMainDlgHost {
public:
    CTestHost();
    ~CTestHost() override;

    tarvell::settings::CSettingsProvider* GetSettings() override;
    tarvell::settings::CSettingsChanger* GetSettingsChanger() override { return &m_settings; }
    tarvell::logger::CLoggerBase* GetLogger() override { return &m_logger; }
    std::uint32_t GetLanguageId() override { return 1033; }
    std::wstring GetAppDataDir() override;
    std::wstring GetDefaultOutputDir() override;
    std::wstring GetVersionText() override { return L"0.1.0.0"; }
    // Newest first, at most 256, no two equal (compared exactly).
    int AddUrlToHistory(const std::wstring& url) override;
    int GetUrlHistoryCount() override;
    bool GetUrlHistoryItem(int index, std::wstring& url) override;

    void PlayAppSound(bool success) override;
    void ConfirmAndShutdown(QWidget* parent) override;
    void RunSettingsDialog(QWidget*) override { ++settingsRuns; }
    void ShowLogWindow() override { ++logShows; }
    void RunAboutDialog(QWidget*) override { ++aboutRuns; }

    tarvell::settings::CSettingsStore& Settings() { return m_settings; }
    // Runs the hook once, on the user-interface thread, at the window's first
    // settings read there after a log line (from now on) that holds `after`:
    // a test's way into the middle of one of the window's steps.
    void HookSettingsRead(const std::wstring& after, std::function<void()> hook);

    std::atomic<int> successSounds{0};
    std::atomic<int> failureSounds{0};
    std::atomic<int> shutdowns{0};
    std::atomic<int> settingsRuns{0};
    std::atomic<int> logShows{0};
    std::atomic<int> aboutRuns{0};
    CLogCollector log;

private:
    tarvell::settings::CSettingsStore m_settings;
    tarvell::logger::CLogger m_logger;
    // Touched on the user-interface thread only.
    std::function<void()> m_readHook;
    std::wstring m_readHookAfter;
    std::size_t m_readHookFrom = 0;
    std::mutex m_historyLock;
    std::deque<std::wstring> m_history;
};

class CTestMailer : public CBugReportMailer {
public:
    explicit CTestMailer(std::vector<std::wstring>* sent) : m_sent(sent) {}
    TResult Send(const std::wstring& subject, const std::wstring& text, const std::wstring& recipient) override
    {
        m_sent->push_back(subject + L"|" + recipient + L"|" + text);
        return 0;
    }
    void Stop() override {}

private:
    std::vector<std::wstring>* m_sent;
};

class CTestEnvironment : public CMainDlgEnvironment {
public:
    std::tm GetLocalTime() override;
    void MakeRandomName(std::wstring& name) override { name = L"abcdef123456"; }
    void GetDefaultProxy(TResult& result, tarvell::web::TNetProxy& proxy) override;
    void GetLocalProxy(TResult& result, tarvell::web::TNetProxy& proxy) override;
    std::unique_ptr<CBugReportMailer> MakeMailer() override { return std::make_unique<CTestMailer>(&mails); }

    tarvell::web::TNetProxy systemProxy;
    std::vector<std::wstring> mails;
};

class CTestShell : public tarvell::mfc::CShellOpener {
public:
    bool OpenUrl(const QString& url) override;
    bool OpenFolder(const QString& folder) override;
    bool PickFolder(QWidget*, const QString&, const QString& start, QString& chosen) override;
    QStringList urls;
    QStringList folders;
    QString pickStart;
    QString folderToPick;
};

class CTestClipboard : public tarvell::util::CClipboard {
public:
    std::uint32_t GetText(std::wstring& text) override;
    std::uint32_t SetText(const std::wstring& text) override;
    std::mutex lock;
    std::wstring content;
    bool hasText = false;
};

// Installs the fake shell and clipboard for the life of the object.
class CDesktopFakes {
public:
    CDesktopFakes();
    ~CDesktopFakes();
    std::shared_ptr<CTestShell> shell;
    std::shared_ptr<CTestClipboard> clipboard;

private:
    std::shared_ptr<tarvell::mfc::CShellOpener> m_previousShell;
    std::shared_ptr<tarvell::util::CClipboard> m_previousClipboard;
};

// The text a widget shows (labels, buttons, combo boxes, text boxes).
QString TextOf(QWidget* widget);
// The colour of the first character of a text box.
QColor FirstCharacterColor(QWidget* textBox);
// The folder under the test's own home for files of one test.
QString MakeTestFolder(const QString& name);

} // namespace maintest
