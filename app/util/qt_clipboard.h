#pragma once
// The system clipboard through Qt, behind the core's clipboard interface.
// The application installs it at start-up (InstallQtClipboard) so that core
// code can call GetClipboardText. Qt's clipboard belongs to the thread of
// the QGuiApplication: calls from any other thread are refused with 5
// instead of waiting for that thread, which may itself be waiting for the
// caller.
#include <memory>

#include "core/util/sys_utils.h"

namespace apputil {

class CQtClipboard : public tarvell::util::CClipboard {
public:
    // 0 and the text up to its first zero character; 1805 when the
    // clipboard holds no text or there is no application object; 5 off the
    // user-interface thread.
    std::uint32_t GetText(std::wstring& text) override;
    // 0; 1805 without an application object; 5 off the user-interface thread.
    std::uint32_t SetText(const std::wstring& text) override;
};

// Installs a CQtClipboard as the process-wide clipboard for the lifetime of
// the returned guard, then puts back what was there before.
class CQtClipboardInstaller {
public:
    CQtClipboardInstaller();
    ~CQtClipboardInstaller();
    CQtClipboardInstaller(const CQtClipboardInstaller&) = delete;
    CQtClipboardInstaller& operator=(const CQtClipboardInstaller&) = delete;

private:
    std::shared_ptr<tarvell::util::CClipboard> m_previous;
};

} // namespace apputil
