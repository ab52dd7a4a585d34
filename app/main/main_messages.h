#pragma once
// The main window's private messages. Workers never touch a widget: they post
// one of these numbers to the window, and the window's handler, on the
// user-interface thread, reads what it needs from the state record. The
// numbers keep their Windows values (WM_USER = 0x400) so that log lines and
// tests name them alike.
#include <cstdint>

#include <QEvent>

namespace mainmsg {

constexpr std::uint32_t kUser = 0x0400;

enum : std::uint32_t {
    WM_URL_RECOGNIZER_STARTED = kUser + 100,
    WM_URL_ITEM_PROCESSED = kUser + 101,
    WM_URL_PROCESSED = kUser + 102,
    WM_URL_RECOGNIZER_FAILED = kUser + 103,
    WM_URL_ITEM_NOTIFY = kUser + 104,
    WM_DOWNLOADER_STARTED = kUser + 200,
    WM_DOWNLOADER_STOPPED = kUser + 201,
    WM_DOWNLOADER_PAUSED = kUser + 202,
    WM_DOWNLOADER_RESUMED = kUser + 203,
    WM_DOWNLOADER_FINISHED = kUser + 204,
    WM_DOWNLOADER_FAILED = kUser + 205,
    WM_DOWNLOADER_PROGRESS = kUser + 206,
    WM_START_URL_RECOGNIZER = kUser + 300,
    WM_START_DOWNLOADER = kUser + 301,
    WM_AUTO_START_DOWNLOADER = kUser + 302,
    WM_UPDATE_OUTPUT_DIR = kUser + 600,
    WM_UPDATE_THUMBNAIL = kUser + 601,
    WM_UPDATE_VIDEO_INFO = kUser + 602,
    WM_CLEAR_URL_LIST = kUser + 603,
    WM_RELOAD_URL_LIST = kUser + 604,
    WM_UPDATE_FILE_ENTRY = kUser + 605,
    WM_ENABLE_DOWNLOAD_BUTTON = kUser + 606,
    // The desktop alert tells the window that it has closed.
    AFX_WM_ON_CLOSEPOPUPWINDOW = kUser + 900,
};

// One posted message: its number and its two parameters.
class CMainWindowMessage : public QEvent {
public:
    CMainWindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }
    static QEvent::Type EventType();

    std::uint32_t Message() const { return m_message; }
    std::uintptr_t WParam() const { return m_wParam; }
    std::intptr_t LParam() const { return m_lParam; }

private:
    std::uint32_t m_message;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

} // namespace mainmsg
