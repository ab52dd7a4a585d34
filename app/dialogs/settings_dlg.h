#pragma once
// The settings sheet: seven pages in a tab widget over the application's
// settings store.
//
// - Apply writes the 22 settings of the table from the pages into the store,
//   tells the application (which re-applies the log level and style and
//   tells every window, this sheet included, so the pages reload), switches
//   to the chosen language and saves the store.
// - Default Settings writes the table's defaults, tells and saves; the
//   language and the settings outside the table stay.
// - OK is Apply, then close. Cancel, Escape, Enter and the close box close
//   without writing. Enter never clicks a button.
// - A language picked on the Language page shows at once everywhere; when
//   the sheet closes, the language last applied stays, else the language at
//   opening comes back.
//
// While it exists the sheet hears language and settings changes from the
// application, and the application hears those the sheet raises.
// User-interface thread only.
#include <QDialog>
#include <cstdint>
#include <string>

#include "app/dialogs/dialog_host.h"

class QPushButton;
class QTabWidget;
class CGeneralSettingsDlg;
class CViewSettingsDlg;
class CConnectionSettingsDlg;
class CShortkeysSettingsDlg;
class CAdvancedSettingsDlg;
class CLanguageSettingsDlg;
class CAboutImplDlg;

namespace apputil {

// The values of the sheet's 22 settings, with their defaults.
struct TSheetValues {
    std::int32_t appVisualStyle = 5;
    std::int32_t tabVisualStyle = 0;
    std::int32_t tabsLocation = 1;
    bool showIconOnButton = true;
    bool showHintOnButton = true;
    bool playSoundWhenComplete = true;
    bool showAlertWhenComplete = true;
    bool showConfirmDialogToStopDownload = true;
    bool allowUsersToShutdown = false;
    std::int32_t preferredVideoFormat = 1005;
    std::int32_t preferredVideoFrame = 200;
    bool useSystemNetSettings = true;
    bool useNetProxy = false;
    std::wstring netProxyServer;
    std::int32_t netProxyPort = 0;
    std::wstring netProxyLogin;
    std::wstring netProxyPassword;
    bool showBtnReportBugs = false;
    bool showBtnViewLogs = false;
    bool useLogFile = false;
    std::int32_t logLevel = 0;
    std::int32_t logFileMaxSize = 1000;
};

// Reads the 22 settings in table order; a failed read keeps the value given.
void ReadSheetValues(tarvell::settings::CSettingsProvider& settings, TSheetValues& values);
// Writes the 22 settings in table order with their types; a write the store
// refuses is logged as a WARNING.
void WriteSheetValues(tarvell::settings::CSettingsChanger& changer, const TSheetValues& values,
                      tarvell::logger::CLoggerBase* logger);

} // namespace apputil

class CSettingsDlg : public QDialog,
                     public tarvell::i18n::CCultureAdviseSink,
                     public tarvell::settings::CSettingsAdviseSink,
                     public tarvell::i18n::CCultureAdviseSinkHolder,
                     public tarvell::settings::CSettingsAdviseSinkHolder {
    Q_OBJECT
public:
    explicit CSettingsDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);
    ~CSettingsDlg() override;

    void OnCultureChanged(std::uint32_t lcid, std::int32_t value) override;
    void OnSettingsChanged(std::int32_t code) override;

    void UpdateCultureTexts();
    void LoadPagesFromSettings();

    void OnApply();
    void OnDefaultSettings();
    void OnOk();

    void done(int result) override;

    QTabWidget* GetTabs() const { return m_tabs; }
    CGeneralSettingsDlg* GetGeneralPage() const { return m_general; }
    CViewSettingsDlg* GetViewPage() const { return m_view; }
    CConnectionSettingsDlg* GetConnectionPage() const { return m_connection; }
    CShortkeysSettingsDlg* GetShortkeysPage() const { return m_shortkeys; }
    CAdvancedSettingsDlg* GetAdvancedPage() const { return m_advanced; }
    CLanguageSettingsDlg* GetLanguagePage() const { return m_language; }
    CAboutImplDlg* GetAboutPage() const { return m_about; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    apputil::TSheetValues TakeValuesFromPages() const;
    void PutValuesIntoPages(const apputil::TSheetValues& values);
    void RestoreLanguage();
    void SetButtonImage(QPushButton* button, bool ok, bool show);

    const apputil::TDialogHost& m_host;
    CGeneralSettingsDlg* m_general = nullptr;
    CViewSettingsDlg* m_view = nullptr;
    CConnectionSettingsDlg* m_connection = nullptr;
    CShortkeysSettingsDlg* m_shortkeys = nullptr;
    CAdvancedSettingsDlg* m_advanced = nullptr;
    CLanguageSettingsDlg* m_language = nullptr;
    CAboutImplDlg* m_about = nullptr;
    QTabWidget* m_tabs = nullptr;          // 2052
    QPushButton* m_apply = nullptr;        // 3066
    QPushButton* m_defaults = nullptr;     // 3069
    QPushButton* m_ok = nullptr;           // 3072
    QPushButton* m_cancel = nullptr;       // 3074
    std::uint32_t m_languageAtOpening = 0;
    std::uint32_t m_languageApplied = 0;
    bool m_languageRestored = false;
};
