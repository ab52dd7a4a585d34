/*
 * Keeps one process-wide opener behind a mutex and creates the desktop opener on first use when
 * none was installed. GetShellOpener returns a copy of the shared pointer, so a caller keeps its
 * provider alive even if another is installed meanwhile.
 */
#include "app/controls/shell_opener.h"

#include <mutex>

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace tarvell::mfc {
namespace {

class CDesktopShellOpener : public CShellOpener {
public:
    bool OpenUrl(const QString& url) override
    {
        if (!IsWebAddress(url))
            return false;
        return QDesktopServices::openUrl(QUrl(url));
    }
    bool OpenFolder(const QString& folder) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
    bool PickFolder(QWidget* parent, const QString& title, const QString& start, QString& chosen) override
    {
        const QString folder = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
        // A cancelled dialog gives an empty string, and chosen is then left as it was.
        if (folder.isEmpty())
            return false;
        chosen = folder;
        return true;
    }
};

std::mutex g_lock;
std::shared_ptr<CShellOpener> g_opener;

} // namespace

std::shared_ptr<CShellOpener> SetShellOpener(std::shared_ptr<CShellOpener> opener)
{
    std::lock_guard g(g_lock);
    std::swap(g_opener, opener);
    // The old provider is null when none was installed and GetShellOpener was never called.
    return opener;
}

std::shared_ptr<CShellOpener> GetShellOpener()
{
    std::lock_guard g(g_lock);
    if (!g_opener)
        g_opener = std::make_shared<CDesktopShellOpener>();
    return g_opener;
}

bool IsWebAddress(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace tarvell::mfc
