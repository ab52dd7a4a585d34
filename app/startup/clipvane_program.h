#pragma once
// The whole run of the program: the application object with its start-up
// and exit, the windows it owns for the run (the log window, the main
// window) and what the main window asks of the program around it (the
// settings sheet, the About box, the log window, the power-off).
//
// Start-up: the program's icon set for every window, logging off, settings
// and history loaded, the string module of the stored language, settings
// applied, the log window created hidden and listening to the logger, the
// main window created and told of language and settings changes, then run
// modally.
// Exit: the main window stops hearing changes, settings and history are
// saved (even when unchanged), sounds stop, the main window goes (its
// workers stop while the logger still runs), the logger closes and waits
// for every line in flight to the log window, and the log window goes.
// SIGTERM and SIGINT cancel every open modal window and close the main
// window, so they take the same path.
//
// User-interface thread only, except the logger and the settings store,
// which any thread may use.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/base/clipvane_app.h"
#include "app/dialogs/dialog_host.h"
#include "app/power/privileges_handler.h"
#include "app/power/system_power.h"

class CLogsDlg;
class CMainDlgAppHost;

namespace apputil {
class CTickTimer;
}

class CClipvaneProgram : public CClipvaneApp {
public:
    // The main window and the two sinks through which it hears changes.
    struct TMainWindow {
        std::unique_ptr<QDialog> dialog;
        tarvell::i18n::CCultureAdviseSink* cultureSink = nullptr;
        tarvell::settings::CSettingsAdviseSink* settingsSink = nullptr;
    };
    using TMainWindowFactory = std::function<TMainWindow(CClipvaneProgram&)>;
    // A window that is its own culture and settings sink.
    template <class TWindow>
    static TMainWindow MakeMainWindow(std::unique_ptr<TWindow> window)
    {
        TMainWindow main;
        main.cultureSink = window.get();
        main.settingsSink = window.get();
        main.dialog = std::move(window);
        return main;
    }

    explicit CClipvaneProgram(TMainWindowFactory makeMainWindow);
    ~CClipvaneProgram() override;

    // Runs the program from start-up to exit; the process's exit code.
    int InitInstance();

    // What the dialogs and the main window need from the program.
    const apputil::TDialogHost& GetDialogHost() const { return m_dialogHost; }
    CMainDlgAppHost& GetMainDlgHost() { return *m_mainDlgHost; }
    // Alive from start-up to exit; null outside.
    CLogsDlg* GetLogsDlg() const { return m_logsDlg.get(); }
    QDialog* GetMainWindow() const { return m_mainWindow; }

    // The main window's requests.
    void RunSettingsDialog(QWidget* parent);
    void RunAboutDialog(QWidget* parent);
    void ShowLogWindow();
    // The countdown, then (unless stopped) the power-off, with settings and
    // history saved first.
    void ConfirmAndShutdown(QWidget* parent);
    void SaveSettingsAndHistory();

    // For tests: the power service (null: logind) and the countdown's tick
    // source (made for each countdown; empty: a real one-second timer).
    void SetSystemPower(std::unique_ptr<apputil::CSystemPower> power);
    void SetCountdownTimerFactory(std::function<apputil::CTickTimer*()> factory);

private:
    void NotifyMainWindow(int message);

    TMainWindowFactory m_makeMainWindow;
    apputil::TDialogHost m_dialogHost;
    std::unique_ptr<CMainDlgAppHost> m_mainDlgHost;
    std::unique_ptr<CLogsDlg> m_logsDlg;
    QPointer<QDialog> m_mainWindow;
    std::unique_ptr<apputil::CSystemPower> m_power;
    std::unique_ptr<apputil::CPrivilegesHandler> m_privileges;
    std::function<apputil::CTickTimer*()> m_makeCountdownTimer;
};
