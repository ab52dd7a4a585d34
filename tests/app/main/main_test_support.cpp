/*
 * Fakes for the main window's tests. The log appender keeps every line with its level under one
 * lock and wakes waiters on each append. The host keeps an in-memory URL history, counts sounds
 * and shutdowns, and runs a settings-read hook that depends on the log: HookSettingsRead records
 * how many lines exist now, and a later GetSettings call fires the hook once a newer line holds
 * the text. CDesktopFakes installs the fake shell and clipboard when it is built and puts the
 * previous ones back when it is destroyed.
 */
#include "tests/app/main/main_test_support.h"

#include <algorithm>
#include <cstdio>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>

#include "core/util/path_utils.h"
#include "localisation/tables/product_table.h"

namespace maintest {

void CLogCollector::Append(const tarvell::logger::TSystemTime*, std::uint32_t, tarvell::logger::TLogLevel level,
                           const wchar_t*, const wchar_t* message)
{
    // A null message is stored as an empty line, so every append still adds one line and one
    // level.
    const std::wstring line = message != nullptr ? message : L"";
    if (qEnvironmentVariableIsSet("CLIPVANE_TEST_LOG"))
        std::fprintf(stderr, "[%d] %ls\n", static_cast<int>(level), line.c_str());
    {
        // Lines and levels are pushed together under the lock, so index i means the same entry in
        // both; Count relies on this.
        std::lock_guard g(m_lock);
        m_lines.push_back(line);
        m_levels.push_back(level);
    }
    // Waiters are notified after the lock is released, so a woken waiter does not block on it at
    // once.
    m_added.notify_all();
}

bool CLogCollector::Contains(const std::wstring& text) const
{
    std::lock_guard g(m_lock);
    for (const std::wstring& line : m_lines) {
        if (line.find(text) != std::wstring::npos)
            return true;
    }
    return false;
}

std::vector<std::wstring> CLogCollector::Lines() const
{
    std::lock_guard g(m_lock);
    return m_lines;
}

int CLogCollector::Count(tarvell::logger::TLogLevel level, const std::wstring& text) const
{
    std::lock_guard g(m_lock);
    int count = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_levels[i] == level && m_lines[i].find(text) != std::wstring::npos)
            ++count;
    }
    return count;
}

bool CLogCollector::WaitForAny(std::size_t from, const std::vector<std::wstring>& texts,
                               std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_lock);
    // On each wake the predicate rescans every line from `from` onward, so lines logged before
    // `from` never count. With a zero limit it is a single check without waiting, which is how
    // GetSettings uses it.
    return m_added.wait_for(lock, limit, [&] {
        for (std::size_t i = from; i < m_lines.size(); ++i) {
            for (const std::wstring& text : texts) {
                if (m_lines[i].find(text) != std::wstring::npos)
                    return true;
            }
        }
        return false;
    });
}

CTestHost::CTestHost()
{
    m_logger.SetLogLevel(tarvell::logger::LogLevelTrace);
    m_logger.AddAppender(&log);
}

CTestHost::~CTestHost()
{
    m_logger.RemoveAppender(&log);
}

tarvell::settings::CSettingsProvider* CTestHost::GetSettings()
{
    // The hook fires only on the user-interface thread, only when one is set, and only after a
    // matching line has been logged. It is moved out and cleared before it runs, so a settings
    // read inside the hook cannot fire it again.
    if (QThread::currentThread() == QCoreApplication::instance()->thread() && m_readHook &&
        log.WaitForAny(m_readHookFrom, {m_readHookAfter}, std::chrono::milliseconds(0))) {
        const std::function<void()> hook = std::move(m_readHook);
        m_readHook = nullptr;
        hook();
    }
    return &m_settings;
}

void CTestHost::HookSettingsRead(const std::wstring& after, std::function<void()> hook)
{
    // Starting from the current line count means lines already in the log never trigger the hook.
    m_readHookFrom = log.Lines().size();
    m_readHookAfter = after;
    m_readHook = std::move(hook);
}

std::wstring CTestHost::GetAppDataDir()
{
    return ::GetAppDataDir(0, g_CurrentProductId);
}

std::wstring CTestHost::GetDefaultOutputDir()
{
    const std::wstring data = GetAppDataDir();
    return data.empty() ? std::wstring() : tarvell::util::CombinePath(data, L"Videos");
}

int CTestHost::AddUrlToHistory(const std::wstring& url)
{
    // An empty address is refused with -1 and is not stored.
    if (url.empty())
        return -1;
    std::lock_guard g(m_historyLock);
    // A duplicate is moved to the front without changing the count. Otherwise, at 256 entries the
    // oldest one at the back is dropped first. For example, re-adding the entry at index 3 moves
    // it to index 0.
    auto it = std::find(m_history.begin(), m_history.end(), url);
    if (it != m_history.end())
        m_history.erase(it);
    else if (m_history.size() >= 256)
        m_history.pop_back();
    m_history.push_front(url);
    return 0;
}

int CTestHost::GetUrlHistoryCount()
{
    std::lock_guard g(m_historyLock);
    return static_cast<int>(m_history.size());
}

bool CTestHost::GetUrlHistoryItem(int index, std::wstring& url)
{
    std::lock_guard g(m_historyLock);
    if (index < 0 || index >= static_cast<int>(m_history.size()))
        return false;
    url = m_history[static_cast<std::size_t>(index)];
    return true;
}

void CTestHost::PlayAppSound(bool success)
{
    ++(success ? successSounds : failureSounds);
}

void CTestHost::ConfirmAndShutdown(QWidget*)
{
    ++shutdowns;
}

std::tm CTestEnvironment::GetLocalTime()
{
    std::tm t{};
    // These follow std::tm conventions: years are counted from 1900 and months from zero.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
}

void CTestEnvironment::GetDefaultProxy(TResult& result, tarvell::web::TNetProxy& proxy)
{
    result = 0;
    // When the system proxy is not in use, the caller's proxy is left untouched, and the call
    // still succeeds.
    if (systemProxy.IsInUse())
        proxy = systemProxy;
}

void CTestEnvironment::GetLocalProxy(TResult& result, tarvell::web::TNetProxy& proxy)
{
    result = 0;
    (void)proxy;
}

bool CTestShell::OpenUrl(const QString& url)
{
    urls << url;
    return true;
}

bool CTestShell::OpenFolder(const QString& folder)
{
    folders << folder;
    return true;
}

bool CTestShell::PickFolder(QWidget*, const QString&, const QString& start, QString& chosen)
{
    pickStart = start;
    // pickStart is recorded even when the pick is cancelled. An empty folderToPick acts as a
    // cancel and leaves `chosen` unchanged.
    if (folderToPick.isEmpty())
        return false;
    chosen = folderToPick;
    return true;
}

std::uint32_t CTestClipboard::GetText(std::wstring& text)
{
    std::lock_guard g(lock);
    // Before any SetText call, GetText returns a nonzero code and leaves `text` unchanged.
    if (!hasText)
        return 1805;
    text = content;
    return 0;
}

std::uint32_t CTestClipboard::SetText(const std::wstring& text)
{
    std::lock_guard g(lock);
    content = text;
    hasText = true;
    return 0;
}

CDesktopFakes::CDesktopFakes()
    : shell(std::make_shared<CTestShell>()), clipboard(std::make_shared<CTestClipboard>())
{
    // The previous providers are kept so that the destructor can restore them.
    m_previousShell = tarvell::mfc::SetShellOpener(shell);
    m_previousClipboard = tarvell::util::SetClipboardProvider(clipboard);
}

CDesktopFakes::~CDesktopFakes()
{
    tarvell::mfc::SetShellOpener(m_previousShell);
    tarvell::util::SetClipboardProvider(m_previousClipboard);
}

QString TextOf(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* edit = qobject_cast<QTextEdit*>(widget))
        return edit->toPlainText();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->text();
    // For any other widget type the result is an empty string.
    return {};
}

QColor FirstCharacterColor(QWidget* textBox)
{
    auto* edit = qobject_cast<QTextEdit*>(textBox);
    if (edit == nullptr)
        return {};
    QTextCursor cursor(edit->document());
    // At position 1, charFormat gives the format of the character before the cursor, which is the
    // first character.
    cursor.setPosition(1);
    return cursor.charFormat().foreground().color();
}

QString MakeTestFolder(const QString& name)
{
    const QString path = QDir::home().filePath(QStringLiteral("tests/") + name);
    // Files left from an earlier run are removed first, so each test starts with an empty folder.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

} // namespace maintest
