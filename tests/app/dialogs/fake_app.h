#pragma once
// A stand-in for the application object in the dialog tests: a settings
// store, the culture and settings sink holders that windows register with,
// the application's own sinks (a language change swaps the string module to
// a catalog of the test and tells every window), the registry file save,
// and records of what the dialogs asked for.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_host.h"
#include "app/settings/settings_io.h"
#include "platform/registry/registry_key.h"
#include "core/settings/settings_store.h"
#include "localisation/names/setting_names.h"
#include "localisation/strings/culture_resources.h"
#include "tests/localisation/common/mo_fixture.h"

namespace dialogs_test {

// Counts notifications, to show that selections made by the program raise
// none.
class CSpySink : public tarvell::i18n::CCultureAdviseSink, public tarvell::settings::CSettingsAdviseSink {
public:
    void OnCultureChanged(std::uint32_t lcid, std::int32_t) override { cultures.push_back(lcid); }
    void OnSettingsChanged(std::int32_t) override { ++settings; }
    std::vector<std::uint32_t> cultures;
    int settings = 0;
};

class CFakeApp : public tarvell::i18n::CCultureProvider,
                 public tarvell::i18n::CCultureAdviseSink,
                 public tarvell::i18n::CCultureAdviseSinkHolder,
                 public tarvell::settings::CSettingsAdviseSink,
                 public tarvell::settings::CSettingsAdviseSinkHolder {
public:
    // Every id of the interface texts reads "‹id›" in the test language.
    static constexpr std::uint32_t kTestLanguage = 1049;

    CFakeApp()
    {
        store.SetULong(tarvell::names::kLanguageId, 1033);
        std::vector<clipvane_test::TMoEntry> entries{clipvane_test::MoHeader()};
        for (std::uint32_t id = 100000; id < 101000; ++id)
            entries.push_back(clipvane_test::MoText(id, "x", "\xE2\x80\xB9" + std::to_string(id) + "\xE2\x80\xBA"));
        QFile file(m_catalogs.filePath(QStringLiteral("ClipvaneRes_ru_RU.mo")));
        if (file.open(QIODevice::WriteOnly)) {
            const std::string bytes = clipvane_test::BuildMo(entries);
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        SetCultureResources(nullptr);

        host.cultureProvider = this;
        host.cultureSink = this;
        host.cultureHolder = this;
        host.settings = &store;
        host.changer = &store;
        host.settingsSink = this;
        host.settingsHolder = this;
        host.saveSettings = [this] {
            ++saves;
            apputil::SaveAppSettings(store, KeyPath(), m_storedPassword, nullptr);
        };
        host.loadUrlHistory = [this] { calls.push_back("load history"); };
        host.clearUrlHistory = [this] { calls.push_back("clear history"); };
        host.saveUrlHistory = [this] { calls.push_back("save history"); };
        host.openUrlHistoryFile = [this] {
            calls.push_back("open history");
            return true;
        };
        host.notifyMainWindow = [this](int message) { calls.push_back("main window " + std::to_string(message)); };
        host.logFilePath = [this] { return m_catalogs.filePath(QStringLiteral("Clipvane_logs.txt")).toStdWString(); };
        host.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
    }
    ~CFakeApp() override { SetCultureResources(nullptr); }

    std::uint32_t GetLanguageId() override
    {
        std::uint32_t lcid = 0;
        store.GetULong(tarvell::names::kLanguageId, lcid);
        return lcid;
    }

    void OnCultureChanged(std::uint32_t lcid, std::int32_t value) override
    {
        if (lcid == GetLanguageId())
            return;
        SetCultureResources(std::make_shared<CCultureResources>(5002, lcid, m_catalogs.path().toStdWString()));
        store.SetULong(tarvell::names::kLanguageId, lcid);
        tarvell::i18n::CCultureAdviseSinkHolder::NotifyAll(lcid, value);
    }

    void OnSettingsChanged(std::int32_t code) override
    {
        ++applies;
        tarvell::settings::CSettingsAdviseSinkHolder::NotifyAll(code);
    }

    static std::wstring KeyPath() { return apputil::GetRegistryKeyPath(0, 5002); }
    // The settings file as saved; empty when there is none.
    static QByteArray RegText()
    {
        tarvell::sys::CRegistryKey key;
        if (key.Open(KeyPath(), true) != 0)
            return {};
        QFile file(QString::fromStdString(key.GetFilePath()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString LogFilePath() const { return m_catalogs.filePath(QStringLiteral("Clipvane_logs.txt")); }

    tarvell::settings::CSettingsStore store;
    apputil::TDialogHost host;
    int saves = 0;
    int applies = 0;
    std::vector<std::string> calls;
    std::vector<QUrl> opened;

private:
    QTemporaryDir m_catalogs;
    apputil::CStoredProxyPassword m_storedPassword;
};

} // namespace dialogs_test
