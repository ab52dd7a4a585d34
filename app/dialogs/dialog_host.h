#pragma once
// What the settings sheet, its pages and the About page need from the
// application: its culture and settings interfaces and sink holders, the
// registry save, the URL history operations, the log file path and a way to
// open addresses. The application fills one at start-up; tests fill it with
// their own pieces. Every pointer is not owned and may be null; every
// function may be empty (the action is then skipped).
#include <QString>
#include <QUrl>
#include <functional>
#include <string>

#include "core/logger/logger_base.h"
#include "core/settings/settings_advise_sink.h"
#include "core/settings/settings_advise_sink_holder.h"
#include "core/settings/settings_changer.h"
#include "core/settings/settings_provider.h"
#include "localisation/culture/culture_advise_sink.h"
#include "localisation/culture/culture_advise_sink_holder.h"
#include "localisation/culture/culture_provider.h"

namespace apputil {

struct TDialogHost {
    tarvell::i18n::CCultureProvider* cultureProvider = nullptr;
    tarvell::i18n::CCultureAdviseSink* cultureSink = nullptr;         // the application's own sink
    tarvell::i18n::CCultureAdviseSinkHolder* cultureHolder = nullptr; // where windows hear language changes
    tarvell::settings::CSettingsProvider* settings = nullptr;
    tarvell::settings::CSettingsChanger* changer = nullptr;
    tarvell::settings::CSettingsAdviseSink* settingsSink = nullptr;         // the application's own sink
    tarvell::settings::CSettingsAdviseSinkHolder* settingsHolder = nullptr; // where windows hear settings changes
    tarvell::logger::CLoggerBase* logger = nullptr;

    // Writes the settings store to the registry file.
    std::function<void()> saveSettings;

    // URL history.
    std::function<void()> loadUrlHistory;
    std::function<void()> clearUrlHistory;
    std::function<void()> saveUrlHistory;
    std::function<bool()> openUrlHistoryFile;
    // Posts the main window its message WM_USER + 603 (history cleared) or
    // WM_USER + 604 (history reloaded).
    std::function<void(int message)> notifyMainWindow;

    // The log file's full path.
    std::function<std::wstring()> logFilePath;

    // Opens an address or a file the program owns with the desktop's
    // program for it; empty: QDesktopServices.
    std::function<bool(const QUrl&)> openUrl;
};

// Opens through host.openUrl, else through the desktop.
bool OpenHostUrl(const TDialogHost& host, const QUrl& url);

} // namespace apputil
