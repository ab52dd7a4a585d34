/*
 * Implements the settings sheet: a table maps 22 store keys to TSheetValues members, and
 * ReadSheetValues and WriteSheetValues walk it to move values between the store and one struct.
 * The sheet builds seven pages in a tab widget and four buttons, then fills the pages from the
 * store through LoadPagesFromSettings. Apply copies the page fields back into a struct, writes it,
 * notifies the sinks registered on the sheet and saves. RestoreLanguage is called from done and
 * from the destructor, and its flag settles the language once when the sheet closes.
 */
#include "app/dialogs/settings_dlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <variant>

#include "app/dialogs/about_dlg.h"
#include "app/dialogs/advanced_settings_dlg.h"
#include "app/dialogs/connection_settings_dlg.h"
#include "app/dialogs/dialog_texts.h"
#include "app/dialogs/general_settings_dlg.h"
#include "app/dialogs/language_settings_dlg.h"
#include "app/dialogs/shortkeys_settings_dlg.h"
#include "app/dialogs/view_settings_dlg.h"
#include "app/resources/app_icon.h"
#include "app/settings/settings_io.h"
#include "app/styles/visual_styles.h"
#include "app/util/widget_utils.h"
#include "localisation/names/setting_names.h"
#include "localisation/tables/culture_table.h"

namespace apputil {

namespace {

namespace names = tarvell::names;

using TMember = std::variant<std::int32_t TSheetValues::*, bool TSheetValues::*, std::wstring TSheetValues::*>;

// One row of the settings table: the store key, and a pointer to the TSheetValues member it fills,
// whose alternative in TMember picks the store call used for it (number, flag or text).
struct TSheetSetting {
    const wchar_t* name;
    TMember member;
};

// The sheet's settings in the order in which they are read and written.
const TSheetSetting kSheetSettings[] = {
    {names::kAppVisualStyle, &TSheetValues::appVisualStyle},
    {names::kTabVisualStyle, &TSheetValues::tabVisualStyle},
    {names::kTabsLocation, &TSheetValues::tabsLocation},
    {names::kShowIconOnButton, &TSheetValues::showIconOnButton},
    {names::kShowHintOnButton, &TSheetValues::showHintOnButton},
    {names::kPlaySoundWhenComplete, &TSheetValues::playSoundWhenComplete},
    {names::kShowAlertWhenComplete, &TSheetValues::showAlertWhenComplete},
    {names::kShowConfirmDialogToStopDownload, &TSheetValues::showConfirmDialogToStopDownload},
    {names::kAllowUsersToShutdown, &TSheetValues::allowUsersToShutdown},
    {names::kPreferredVideoFormat, &TSheetValues::preferredVideoFormat},
    {names::kPreferredVideoFrame, &TSheetValues::preferredVideoFrame},
    {names::kUseSystemNetSettings, &TSheetValues::useSystemNetSettings},
    {names::kUseNetProxy, &TSheetValues::useNetProxy},
    {names::kNetProxyServer, &TSheetValues::netProxyServer},
    {names::kNetProxyPort, &TSheetValues::netProxyPort},
    {names::kNetProxyLogin, &TSheetValues::netProxyLogin},
    {names::kNetProxyPassword, &TSheetValues::netProxyPassword},
    {names::kShowBtnReportBugs, &TSheetValues::showBtnReportBugs},
    {names::kShowBtnViewLogs, &TSheetValues::showBtnViewLogs},
    {names::kUseLogFile, &TSheetValues::useLogFile},
    {names::kLogLevel, &TSheetValues::logLevel},
    {names::kLogFileMaxSize, &TSheetValues::logFileMaxSize},
};

// Merges several lambdas into one callable, so std::visit runs the lambda whose parameter matches
// the member-pointer type held in the variant.
template <class... Ts>
struct TOverloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide: TOverloaded{...} takes its base classes from the lambdas it is given.
template <class... Ts>
TOverloaded(Ts...) -> TOverloaded<Ts...>;

} // namespace

// For each row in table order, the value is read into a local and copied into values only when the
// store call returns 0. A missing or refused setting therefore leaves the field as it was; for a
// freshly built TSheetValues that is its member initialiser.
void ReadSheetValues(tarvell::settings::CSettingsProvider& settings, TSheetValues& values)
{
    for (const TSheetSetting& setting : kSheetSettings) {
        std::visit(TOverloaded{
                       [&](std::int32_t TSheetValues::*m) {
                           std::int32_t v = 0;
                           if (settings.GetInt(setting.name, v) == 0)
                               values.*m = v;
                       },
                       [&](bool TSheetValues::*m) {
                           bool v = false;
                           if (settings.GetBool(setting.name, v) == 0)
                               values.*m = v;
                       },
                       [&](std::wstring TSheetValues::*m) {
                           std::wstring v;
                           if (settings.GetString(setting.name, v) == 0)
                               values.*m = v;
                       },
                   },
                   setting.member);
    }
}

// Same dispatch as the reader. Each row goes to WriteAppNumber, WriteAppBool or WriteAppText by
// member type, and the loop carries on whatever each write reports.
void WriteSheetValues(tarvell::settings::CSettingsChanger& changer, const TSheetValues& values,
                      tarvell::logger::CLoggerBase* logger)
{
    for (const TSheetSetting& setting : kSheetSettings) {
        std::visit(TOverloaded{
                       [&](std::int32_t TSheetValues::*m) { WriteAppNumber(changer, setting.name, values.*m, logger); },
                       [&](bool TSheetValues::*m) { WriteAppBool(changer, setting.name, values.*m, logger); },
                       [&](std::wstring TSheetValues::*m) { WriteAppText(changer, setting.name, values.*m, logger); },
                   },
                   setting.member);
    }
}

} // namespace apputil

using apputil::LoadDlgString;

namespace {

// The string id passed to LoadDlgString for a tab label, with the text passed along with it.
struct TTab {
    std::uint32_t textId;
    const wchar_t* text;
};

// Must stay in the order of the pages array in the constructor: entry i labels the i-th page
// added.
const TTab kTabs[] = {{100700, L"General"},  {100701, L"View"},     {100705, L"Connection"}, {100052, L"Shortcut Keys"},
                      {100706, L"Advanced"}, {100702, L"Language"}, {100703, L"About"}};

// Linear search of g_SupportedCultures. RestoreLanguage uses it to decide whether the language
// last applied can be kept.
bool IsApplicationCulture(std::uint32_t lcid)
{
    for (const TCultureInfo& culture : g_SupportedCultures) {
        if (culture.lcid == lcid)
            return true;
    }
    return false;
}

// Tags the new button with id through SetControlId. Its text is set later; UpdateCultureTexts sets
// every button except OK.
QPushButton* MakeButton(QWidget* parent, int id)
{
    auto* button = new QPushButton(parent);
    apputil::SetControlId(button, id);
    // No default button: Enter must never click one.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

// The opening language is captured before any page exists, and the sinks are registered before the
// pages are built. UpdateCultureTexts and LoadPagesFromSettings run last because both use m_tabs,
// the buttons and every page.
CSettingsDlg::CSettingsDlg(const apputil::TDialogHost& host, QWidget* parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("107"));
    setWindowIcon(apputil::GetAppIcon());

    // With no culture provider, m_languageAtOpening stays 0.
    if (m_host.cultureProvider != nullptr)
        m_languageAtOpening = m_host.cultureProvider->GetLanguageId();
    // Both ways: the application hears what the sheet raises, the sheet
    // hears what the application tells its windows.
    tarvell::i18n::CCultureAdviseSinkHolder::Advise(m_host.cultureSink);
    tarvell::settings::CSettingsAdviseSinkHolder::Advise(m_host.settingsSink);
    if (m_host.cultureHolder != nullptr)
        m_host.cultureHolder->Advise(static_cast<tarvell::i18n::CCultureAdviseSink*>(this));
    if (m_host.settingsHolder != nullptr)
        m_host.settingsHolder->Advise(static_cast<tarvell::settings::CSettingsAdviseSink*>(this));

    m_tabs = new QTabWidget(this);
    apputil::SetControlId(m_tabs, 2052);
    // The row never scrolls nor shortens a label: the sheet grows to show
    // every tab whole, whatever the language.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    m_general = new CGeneralSettingsDlg(m_host, m_tabs);
    m_view = new CViewSettingsDlg(m_host, m_tabs);
    m_connection = new CConnectionSettingsDlg(m_host, m_tabs);
    m_shortkeys = new CShortkeysSettingsDlg(m_host, m_tabs);
    m_advanced = new CAdvancedSettingsDlg(m_host, m_tabs);
    m_language = new CLanguageSettingsDlg(m_host, m_tabs);
    m_about = new CAboutImplDlg(m_host, m_tabs);
    const QWidget* pages[] = {m_general, m_view, m_connection, m_shortkeys, m_advanced, m_language, m_about};
    // The const_cast only undoes the const of the array elements; the widgets themselves were
    // created non-const above.
    for (std::size_t i = 0; i < std::size(pages); ++i)
        m_tabs->addTab(const_cast<QWidget*>(pages[i]), LoadDlgString(kTabs[i].textId, kTabs[i].text));
    m_tabs->setCurrentIndex(0);

    m_apply = MakeButton(this, 3066);
    m_defaults = MakeButton(this, 3069);
    m_ok = MakeButton(this, 3072);
    // OK is the only button with a fixed text; UpdateCultureTexts never touches it.
    m_ok->setText(QStringLiteral("OK"));
    m_cancel = MakeButton(this, 3074);
    connect(m_apply, &QPushButton::clicked, this, &CSettingsDlg::OnApply);
    connect(m_defaults, &QPushButton::clicked, this, &CSettingsDlg::OnDefaultSettings);
    connect(m_ok, &QPushButton::clicked, this, &CSettingsDlg::OnOk);
    // reject ends in done, so Cancel also passes through RestoreLanguage.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    // The stretch first pushes the four buttons to the right edge, kept in this order.
    buttons->addStretch(1);
    for (QPushButton* b : {m_apply, m_defaults, m_ok, m_cancel})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);
    resize(720, 440);

    UpdateCultureTexts();
    LoadPagesFromSettings();
}

// RestoreLanguage runs here as well, for a sheet destroyed without passing through done; if done
// already ran, its flag makes this call return at once. The registrations are then removed in
// reverse of the order the constructor made them.
CSettingsDlg::~CSettingsDlg()
{
    RestoreLanguage();
    if (m_host.settingsHolder != nullptr)
        m_host.settingsHolder->Unadvise(static_cast<tarvell::settings::CSettingsAdviseSink*>(this));
    if (m_host.cultureHolder != nullptr)
        m_host.cultureHolder->Unadvise(static_cast<tarvell::i18n::CCultureAdviseSink*>(this));
    tarvell::settings::CSettingsAdviseSinkHolder::Unadvise(m_host.settingsSink);
    tarvell::i18n::CCultureAdviseSinkHolder::Unadvise(m_host.cultureSink);
}

void CSettingsDlg::OnCultureChanged(std::uint32_t, std::int32_t) { UpdateCultureTexts(); }

// Any settings change heard reloads every page from the store, so edits on the pages that have not
// been applied are overwritten.
void CSettingsDlg::OnSettingsChanged(std::int32_t) { LoadPagesFromSettings(); }

void CSettingsDlg::UpdateCultureTexts()
{
    setWindowTitle(LoadDlgString(100704, L"Settings"));
    // Both limits keep the loop within the tab count and within kTabs. Each label is padded with
    // one space on each side, e.g. " View " for the text passed with 100701.
    for (int i = 0; i < m_tabs->count() && i < static_cast<int>(std::size(kTabs)); ++i)
        m_tabs->setTabText(i, QLatin1Char(' ') + LoadDlgString(kTabs[i].textId, kTabs[i].text) + QLatin1Char(' '));
    m_apply->setText(LoadDlgString(100035, L"Apply"));
    m_defaults->setText(LoadDlgString(100036, L"Default Settings"));
    m_cancel->setText(LoadDlgString(100037, L"Cancel"));
}

// With no settings provider the pages get the struct's defaults. The Language page is filled apart
// from the table, from the culture provider, or 0 when there is none.
void CSettingsDlg::LoadPagesFromSettings()
{
    apputil::TSheetValues values;
    if (m_host.settings != nullptr)
        apputil::ReadSheetValues(*m_host.settings, values);
    apputil::ApplyTabStyle(m_tabs, values.tabVisualStyle, values.tabsLocation);
    PutValuesIntoPages(values);
    m_language->m_language = m_host.cultureProvider != nullptr ? m_host.cultureProvider->GetLanguageId() : 0;
    m_language->UpdateControls();
    // The ok flag picks the style's standard OK or Cancel icon; showIconOnButton decides whether
    // SetButtonTextAndImage shows it.
    SetButtonImage(m_ok, true, values.showIconOnButton);
    SetButtonImage(m_cancel, false, values.showIconOnButton);
}

// Copies each value into the page field that holds it, then refreshes the General, View,
// Connection and Advanced pages. Shortkeys, Language and About take nothing from the table here.
void CSettingsDlg::PutValuesIntoPages(const apputil::TSheetValues& v)
{
    m_view->m_visualStyle = v.appVisualStyle;
    m_view->m_tabStyle = v.tabVisualStyle;
    m_view->m_tabsLocation = v.tabsLocation;
    m_view->m_showIcons = v.showIconOnButton;
    m_view->m_showHints = v.showHintOnButton;
    m_general->m_playSound = v.playSoundWhenComplete;
    m_general->m_showAlert = v.showAlertWhenComplete;
    m_general->m_confirmStop = v.showConfirmDialogToStopDownload;
    m_general->m_allowShutdown = v.allowUsersToShutdown;
    m_general->m_preferredFormat = v.preferredVideoFormat;
    m_general->m_preferredFrame = v.preferredVideoFrame;
    m_connection->m_useSystemSettings = v.useSystemNetSettings;
    m_connection->m_useProxy = v.useNetProxy;
    m_connection->m_server = v.netProxyServer;
    m_connection->m_port = v.netProxyPort;
    m_connection->m_login = v.netProxyLogin;
    m_connection->m_password = v.netProxyPassword;
    m_advanced->m_showReportBugs = v.showBtnReportBugs;
    m_advanced->m_showViewLogs = v.showBtnViewLogs;
    m_advanced->m_useLogFile = v.useLogFile;
    m_advanced->m_logLevel = v.logLevel;
    m_advanced->m_logFileMaxSize = v.logFileMaxSize;
    m_general->UpdateControls();
    m_view->UpdateControls();
    m_connection->UpdateControls();
    m_advanced->UpdateControls();
}

// The mirror of PutValuesIntoPages. It reads the pages' fields directly and calls nothing on the
// pages first, so it returns whatever those fields hold at this moment.
apputil::TSheetValues CSettingsDlg::TakeValuesFromPages() const
{
    apputil::TSheetValues v;
    v.appVisualStyle = m_view->m_visualStyle;
    v.tabVisualStyle = m_view->m_tabStyle;
    v.tabsLocation = m_view->m_tabsLocation;
    v.showIconOnButton = m_view->m_showIcons;
    v.showHintOnButton = m_view->m_showHints;
    v.playSoundWhenComplete = m_general->m_playSound;
    v.showAlertWhenComplete = m_general->m_showAlert;
    v.showConfirmDialogToStopDownload = m_general->m_confirmStop;
    v.allowUsersToShutdown = m_general->m_allowShutdown;
    v.preferredVideoFormat = m_general->m_preferredFormat;
    v.preferredVideoFrame = m_general->m_preferredFrame;
    v.useSystemNetSettings = m_connection->m_useSystemSettings;
    v.useNetProxy = m_connection->m_useProxy;
    v.netProxyServer = m_connection->m_server;
    v.netProxyPort = m_connection->m_port;
    v.netProxyLogin = m_connection->m_login;
    v.netProxyPassword = m_connection->m_password;
    v.showBtnReportBugs = m_advanced->m_showReportBugs;
    v.showBtnViewLogs = m_advanced->m_showViewLogs;
    v.useLogFile = m_advanced->m_useLogFile;
    v.logLevel = m_advanced->m_logLevel;
    v.logFileMaxSize = m_advanced->m_logFileMaxSize;
    return v;
}

// The language is taken from the Language page before anything is written. Settings sinks are told
// with code 0, then culture sinks are told that language. saveSettings runs last, so the saved
// store holds the values just written.
void CSettingsDlg::OnApply()
{
    const apputil::TSheetValues values = TakeValuesFromPages();
    const std::uint32_t language = m_language->m_language;
    if (m_host.changer != nullptr)
        apputil::WriteSheetValues(*m_host.changer, values, m_host.logger);
    // This is the language RestoreLanguage keeps when the sheet closes, provided it is found in
    // g_SupportedCultures.
    m_languageApplied = language;
    tarvell::settings::CSettingsAdviseSinkHolder::NotifyAll(0);
    tarvell::i18n::CCultureAdviseSinkHolder::NotifyAll(m_languageApplied, 0);
    if (m_host.saveSettings)
        m_host.saveSettings();
}

// Writes a default-built TSheetValues, so every table setting takes its member initialiser. No
// culture notice is sent, and m_languageApplied is left unchanged.
void CSettingsDlg::OnDefaultSettings()
{
    if (m_host.changer != nullptr)
        apputil::WriteSheetValues(*m_host.changer, apputil::TSheetValues{}, m_host.logger);
    tarvell::settings::CSettingsAdviseSinkHolder::NotifyAll(0);
    if (m_host.saveSettings)
        m_host.saveSettings();
}

void CSettingsDlg::OnOk()
{
    // accept then ends in done, whose RestoreLanguage finds the language just applied and keeps
    // it.
    OnApply();
    accept();
}

// Only a bare Return or Enter is caught. Any other key, or Enter with a modifier, goes to QDialog,
// so Escape still rejects there.
void CSettingsDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter ends the sheet without writing, like Escape.
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Accept, reject and the close box all end here, so the language is settled before the dialog
// closes.
void CSettingsDlg::done(int result)
{
    RestoreLanguage();
    QDialog::done(result);
}

// Acts once per sheet. Example: opened in A, B applied, then C picked on the Language page; B is
// supported, so the target is B, and if the provider reports C the culture sinks are told B. If
// nothing was applied, m_languageApplied is 0, and the target falls back to A unless 0 is found in
// g_SupportedCultures.
void CSettingsDlg::RestoreLanguage()
{
    if (m_languageRestored)
        return;
    m_languageRestored = true;
    const std::uint32_t target = IsApplicationCulture(m_languageApplied) ? m_languageApplied : m_languageAtOpening;
    // With no culture provider, or when it already reports the target, nothing is sent.
    if (m_host.cultureProvider != nullptr && m_host.cultureProvider->GetLanguageId() != target)
        tarvell::i18n::CCultureAdviseSinkHolder::NotifyAll(target, 0);
}

void CSettingsDlg::SetButtonImage(QPushButton* button, bool ok, bool show)
{
    apputil::SetButtonTextAndImage(
        button, style()->standardIcon(ok ? QStyle::SP_DialogOkButton : QStyle::SP_DialogCancelButton), nullptr, show);
}
