#pragma once
// Opening addresses and folders with the desktop, and picking a folder. The
// program installs nothing: without a provider the desktop's own handlers
// (QDesktopServices, QFileDialog) are used. Tests install a fake so that no
// browser or file manager is ever started. Called on the user-interface
// thread only.
#include <memory>

#include <QString>

class QWidget;

namespace tarvell::mfc {

class CShellOpener {
public:
    virtual ~CShellOpener() = default;
    // Opens an http or https address in the browser; true when handed over.
    virtual bool OpenUrl(const QString& url) = 0;
    // Opens an existing folder in the file manager; true when handed over.
    virtual bool OpenFolder(const QString& folder) = 0;
    // Asks the user for a folder, starting in `start` when that is not
    // empty. True and `chosen` set when the user picked one.
    virtual bool PickFolder(QWidget* parent, const QString& title, const QString& start, QString& chosen) = 0;
};

// Installs the provider (null restores the desktop's) and returns the old one.
std::shared_ptr<CShellOpener> SetShellOpener(std::shared_ptr<CShellOpener> opener);
// The provider in use; never null.
std::shared_ptr<CShellOpener> GetShellOpener();

// True for an address that may go to the browser: http or https with a host.
bool IsWebAddress(const QString& url);

} // namespace tarvell::mfc
