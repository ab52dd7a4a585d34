/*
 * Supplies the main window with a fixed language id, data folders derived from the product id, a
 * version string from the application object, and a URL history kept in a mutex-guarded deque. The
 * sound, settings, log and shutdown effects do nothing; only the About box shows anything.
 */
#include "app/main/main_dlg_basic_host.h"

#include <algorithm>

#include <QApplication>
#include <QMessageBox>

#include "core/util/path_utils.h"
#include "localisation/tables/product_table.h"

CMainDlgBasicHost::CMainDlgBasicHost() = default;

std::wstring CMainDlgBasicHost::GetAppDataDir()
{
    return ::GetAppDataDir(0, g_CurrentProductId);
}

std::wstring CMainDlgBasicHost::GetDefaultOutputDir()
{
    const std::wstring data = GetAppDataDir();
    // An empty data folder yields an empty output folder rather than a bare relative "Videos"
    // path.
    return data.empty() ? std::wstring() : tarvell::util::CombinePath(data, L"Videos");
}

std::wstring CMainDlgBasicHost::GetVersionText()
{
    return QApplication::applicationVersion().isEmpty() ? std::wstring(L"0.1.0.0")
                                                        : QApplication::applicationVersion().toStdWString();
}

int CMainDlgBasicHost::AddUrlToHistory(const std::wstring& url)
{
    // Empty URLs are rejected with -1 and never enter the history.
    if (url.empty())
        return -1;
    std::lock_guard g(m_historyLock);
    // A URL already present is moved to the front instead of being added again. The oldest entry
    // is dropped only when a new one would exceed 256. Re-adding an existing URL to a full list of
    // 256 erases it and pushes it to the front, so the size stays 256.
    auto it = std::find(m_history.begin(), m_history.end(), url);
    if (it != m_history.end())
        m_history.erase(it);
    else if (m_history.size() >= 256)
        m_history.pop_back();
    m_history.push_front(url);
    return 0;
}

int CMainDlgBasicHost::GetUrlHistoryCount()
{
    std::lock_guard g(m_historyLock);
    return static_cast<int>(m_history.size());
}

bool CMainDlgBasicHost::GetUrlHistoryItem(int index, std::wstring& url)
{
    std::lock_guard g(m_historyLock);
    // An index out of range returns false and leaves url untouched.
    if (index < 0 || index >= static_cast<int>(m_history.size()))
        return false;
    url = m_history[static_cast<std::size_t>(index)];
    return true;
}

void CMainDlgBasicHost::PlayAppSound(bool) {}

void CMainDlgBasicHost::RunSettingsDialog(QWidget*) {}

void CMainDlgBasicHost::ShowLogWindow() {}

void CMainDlgBasicHost::RunAboutDialog(QWidget* parent)
{
    QMessageBox::about(parent, QStringLiteral("About Clipvane"),
                       QStringLiteral("Clipvane %1").arg(QString::fromStdWString(GetVersionText())));
}

void CMainDlgBasicHost::ConfirmAndShutdown(QWidget*) {}
