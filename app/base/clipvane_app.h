#pragma once
// This program's application object: the product, its eight interface
// languages and version, the settings it loads, the URL history, and the
// look. Construct it after the QApplication; one per process.
//
// The proxy password is converted between its plain and stored forms by
// LoadSettings and SaveSettings themselves, so the store always holds the
// plain password for every reader, on every thread.
#include <string>

#include "app/base/base_app.h"
#include "app/history/url_history.h"
#include "app/util/qt_clipboard.h"

class CClipvaneApp : public tarvell::mfc::CBaseApp {
public:
    // Makes the default style the look, sets "LanguageId" to 1033 and
    // installs the Qt clipboard for the core.
    CClipvaneApp();
    ~CClipvaneApp() override;

    std::int32_t GetProductId() override;
    int GetCultureCount() override;
    std::uint32_t GetCultureId(int index) override;
    void GetVersion(int& major, int& minor, int& build, int& revision) override;
    // The log level, then the visual style of "AppVisualStyle" (5 when it
    // cannot be read).
    void ApplySettings() override;

    // Fills the store from the settings file (defaults where it has none).
    void LoadSettings();

    // The history file, "url_history.txt" in the data folder.
    const std::wstring& GetUrlHistoryPath();
    int AddUrlToHistory(const std::wstring& url);
    int GetUrlHistoryCount();
    bool GetUrlHistoryItem(int index, std::wstring& url);
    // Empties the list (the file is not touched).
    void ClearUrlHistory();
    void LoadUrlHistory();
    // A failure is logged as a WARNING; the old file stays whole.
    void SaveUrlHistory();
    // Saves the history when it changed since it was last loaded or saved,
    // then opens its file with the desktop's program.
    bool OpenUrlHistoryFile();

private:
    apputil::CQtClipboardInstaller m_clipboard;
    std::wstring m_historyPath;
    apputil::CUrlHistory m_history;
};
