#pragma once
// The program-independent half of the application object: the process's
// culture provider, the settings store with read access and change
// notification, the logger, and the localized-text, product, data-folder
// and version helpers the windows use. Usable without any window.
//
// Threads: culture and settings notifications come on the user-interface
// thread. Any thread may read settings (the store locks itself), log, and
// load texts: the string module is held by a shared pointer, so a language
// change on the UI thread never frees a module another thread still reads.
// Lock order: the module lock is held only to copy or swap the pointer.
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/settings/settings_io.h"
#include "core/logger/logger.h"
#include "core/logger/logger_provider.h"
#include "core/settings/settings_advise_sink.h"
#include "core/settings/settings_advise_sink_holder.h"
#include "core/settings/settings_provider.h"
#include "core/settings/settings_store.h"
#include "localisation/culture/culture_advise_sink.h"
#include "localisation/culture/culture_advise_sink_holder.h"
#include "localisation/culture/culture_provider.h"

class CCultureResources;

namespace tarvell::mfc {

class CBaseApp : public tarvell::i18n::CCultureProvider,
                 public tarvell::i18n::CCultureAdviseSink,
                 public tarvell::i18n::CCultureAdviseSinkHolder,
                 public tarvell::settings::CSettingsProvider,
                 public tarvell::settings::CSettingsAdviseSink,
                 public tarvell::settings::CSettingsAdviseSinkHolder,
                 public tarvell::logger::CLoggerProvider,
                 public tarvell::logger::CLogger {
public:
    CBaseApp();
    CBaseApp(const CBaseApp&) = delete;
    CBaseApp& operator=(const CBaseApp&) = delete;
    // Lets go of the process-wide string module.
    ~CBaseApp() override;

    // Both holders register and notify through these names.
    using tarvell::i18n::CCultureAdviseSinkHolder::Advise;
    using tarvell::settings::CSettingsAdviseSinkHolder::Advise;
    using tarvell::i18n::CCultureAdviseSinkHolder::Unadvise;
    using tarvell::settings::CSettingsAdviseSinkHolder::Unadvise;
    using tarvell::i18n::CCultureAdviseSinkHolder::NotifyAll;
    using tarvell::settings::CSettingsAdviseSinkHolder::NotifyAll;

    // CCultureProvider: "LanguageId" of the store; 1033 when it is missing.
    std::uint32_t GetLanguageId() override;

    virtual std::int32_t GetParentProductId() { return 0; }
    virtual std::int32_t GetProductId() = 0;
    virtual int GetCultureCount() = 0;
    // The LCID of the index-th culture of the program's list; 0 outside it.
    virtual std::uint32_t GetCultureId(int index) = 0;
    virtual void GetVersion(int& major, int& minor, int& build, int& revision) = 0;
    // Re-reads the log level from "LogLevel".
    virtual void ApplySettings();

    // True when the LCID is one of the program's cultures.
    bool IsSupportedCulture(std::uint32_t lcid);

    // Switches the interface language (UI thread): a new string module,
    // "LanguageId" in the store, then every registered window is told.
    // Nothing happens for the current language or once closed.
    void OnCultureChanged(std::uint32_t lcid, std::int32_t value) override;
    // Applies the settings, then tells every registered window (UI thread).
    // Nothing happens once closed.
    void OnSettingsChanged(std::int32_t code) override;

    // CSettingsProvider: the store's answers, unchanged.
    std::uint32_t GetString(const std::wstring& name, std::wstring& value) override;
    std::uint32_t GetDouble(const std::wstring& name, double& value) override;
    std::uint32_t GetULongLong(const std::wstring& name, std::uint64_t& value) override;
    std::uint32_t GetULong(const std::wstring& name, std::uint32_t& value) override;
    std::uint32_t GetBool(const std::wstring& name, bool& value) override;
    std::uint32_t GetInt(const std::wstring& name, std::int32_t& value) override;
    std::size_t GetCount() override;
    std::uint32_t GetAt(std::size_t index, std::wstring& name, std::int32_t& type) override;

    // Write access for the settings sheet and the main window.
    tarvell::settings::CSettingsStore& GetSettingsStore() { return m_store; }

    // The string module in use; the process-wide one (made for the product
    // and the default culture when there is none) on first use.
    std::shared_ptr<CCultureResources> GetCultureRes();
    // At start-up, once the settings are loaded: the process-wide module,
    // made for the product and the current language when there is none,
    // becomes the module in use.
    void SelectCultureResources();
    // The text of id; its English default when no module can be had.
    QString LoadResString(std::uint32_t id, const wchar_t* defaultText);
    void LoadResStdString(std::wstring& text, std::uint32_t id, const wchar_t* defaultText);
    // As LoadResString, with ":" after a text that is not empty.
    QString LoadLabelString(std::uint32_t id, const wchar_t* defaultText);
    // As LoadResString, trimmed and wrapped in "<a>" and "</a>" where
    // missing (texts of up to two characters stay as they are).
    QString LoadLinkString(std::uint32_t id, const wchar_t* defaultText);

    void GetProductName(std::wstring& name);
    void GetParentProductName(std::wstring& name);
    // The per-user data folder of the product, made when missing.
    void GetAppDataDir(std::wstring& folder);
    // "<product>_logs.txt" ("logs.txt" without a product name), and its
    // path in the data folder.
    void GetLogFileName(std::wstring& name);
    void GetLogFilePath(std::wstring& path);
    // "major.minor.build.revision".
    QString GetVersionText();

    // Writes the store to the settings file; 0 or the error (logged as a
    // WARNING; the previous file stays whole).
    std::uint32_t SaveSettings();

    // From now on culture and settings notifications are ignored and the
    // log level reads 0.
    void MarkClosed() { Close(); }

protected:
    tarvell::settings::CSettingsStore m_store;
    apputil::CStoredProxyPassword m_storedPassword;

private:
    std::mutex m_cultureLock; // guards m_cultureRes only
    std::shared_ptr<CCultureResources> m_cultureRes;
};

} // namespace tarvell::mfc
