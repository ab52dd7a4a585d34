/*
 * Runs the application from start-up to exit and answers the main window's requests. The
 * constructor points the dialog host at this object for culture, settings and logging, and it
 * wires the host's callbacks. InitInstance loads settings, builds the hidden log window and the
 * main window, runs the main window modally with termination signals routed to it, and then tears
 * everything down in a fixed order. The privileges handler holds a pointer to the power object, so
 * the handler is rebuilt whenever the power object changes.
 */
#include "app/startup/clipvane_program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/dialogs/about_dlg.h"
#include "app/dialogs/logs_dlg.h"
#include "app/dialogs/settings_dlg.h"
#include "app/dialogs/shutdown_flow.h"
#include "app/history/sound_player.h"
#include "app/main/main_messages.h"
#include "app/power_logind/logind_power.h"
#include "app/resources/app_icon.h"
#include "app/startup/main_dlg_app_host.h"
#include "app/startup/termination_signals.h"
#include "core/thread/stop_logger.h"

CClipvaneProgram::CClipvaneProgram(TMainWindowFactory makeMainWindow) : m_makeMainWindow(std::move(makeMainWindow))
{
    m_dialogHost.cultureProvider = this;
    m_dialogHost.cultureSink = this;
    m_dialogHost.cultureHolder = this;
    m_dialogHost.settings = this;
    m_dialogHost.changer = &GetSettingsStore();
    m_dialogHost.settingsSink = this;
    m_dialogHost.settingsHolder = this;
    m_dialogHost.logger = this;
    m_dialogHost.saveSettings = [this] { SaveSettings(); };
    m_dialogHost.loadUrlHistory = [this] { LoadUrlHistory(); };
    m_dialogHost.clearUrlHistory = [this] { ClearUrlHistory(); };
    m_dialogHost.saveUrlHistory = [this] { SaveUrlHistory(); };
    m_dialogHost.openUrlHistoryFile = [this] { return OpenUrlHistoryFile(); };
    m_dialogHost.notifyMainWindow = [this](int message) { NotifyMainWindow(message); };
    m_dialogHost.logFilePath = [this] {
        std::wstring path;
        GetLogFilePath(path);
        return path;
    };
    m_dialogHost.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // No power service exists yet, so the handler starts with null; it is rebuilt once a service
    // is set or first needed for a shutdown.
    m_privileges = std::make_unique<apputil::CPrivilegesHandler>(nullptr, this);
    m_mainDlgHost = std::make_unique<CMainDlgAppHost>(*this);
}

CClipvaneProgram::~CClipvaneProgram()
{
    // The handler may still wait for an answer of the power service.
    m_privileges.reset();
    // The power object goes only after the handler that points at it.
    m_power.reset();
}

void CClipvaneProgram::SetSystemPower(std::unique_ptr<apputil::CSystemPower> power)
{
    // The old handler goes first, before the power object it points at is replaced.
    m_privileges.reset();
    m_power = std::move(power);
    m_privileges = std::make_unique<apputil::CPrivilegesHandler>(m_power.get(), this);
}

void CClipvaneProgram::SetCountdownTimerFactory(std::function<apputil::CTickTimer*()> factory)
{
    m_makeCountdownTimer = std::move(factory);
}

int CClipvaneProgram::InitInstance()
{
    // Every window of the program shows its icon.
    QApplication::setWindowIcon(apputil::GetAppIcon());
    // Nothing is logged before the settings are known.
    SetLogLevel(tarvell::logger::LogLevelOff);
    // Settings load before the culture resources are chosen and the settings applied, since both
    // work from the stored values.
    LoadSettings();
    LoadUrlHistory();
    SelectCultureResources();
    ApplySettings();
    // A worker that is slow to stop shows in the log.
    tarvell::thread::SetStopLogger(this);

    m_logsDlg = std::make_unique<CLogsDlg>(this);
    m_logsDlg->hide();
    AddAppender(m_logsDlg.get());

    // Without a factory, or when the factory yields no dialog, the program skips straight to
    // saving and teardown.
    TMainWindow main = m_makeMainWindow ? m_makeMainWindow(*this) : TMainWindow{};
    if (main.dialog) {
        m_mainWindow = main.dialog.get();
        m_logsDlg->SetMainWindow(main.dialog.get());
        tarvell::i18n::CCultureAdviseSinkHolder::Advise(main.cultureSink);
        tarvell::settings::CSettingsAdviseSinkHolder::Advise(main.settingsSink);
        {
            // A session end or Ctrl+C cancels whatever window is open and
            // closes the main window as the user would.
            apputil::CTerminationSignals signals_;
            // The connection is queued, so windows close in a later pass of the event loop rather
            // than inside the pipe's read handler. The handlers are installed only while the main
            // window runs, because signals_ goes out of scope right after exec.
            QObject::connect(&signals_, &apputil::CTerminationSignals::TerminationRequested, main.dialog.get(),
                             [window = main.dialog.get()] { apputil::CloseWindowsOnTermination(window); },
                             Qt::QueuedConnection);
            main.dialog->exec();
        }
        // The sinks are removed before the window is destroyed below, so no change notice reaches
        // a dead window.
        tarvell::settings::CSettingsAdviseSinkHolder::Unadvise(main.settingsSink);
        tarvell::i18n::CCultureAdviseSinkHolder::Unadvise(main.cultureSink);
    }

    // This save runs on every exit, even when there was no main window.
    SaveSettingsAndHistory();
    apputil::StopAppSound();
    // The window's workers stop here, while their lines still have a logger.
    main.dialog.reset();
    tarvell::thread::SetStopLogger(nullptr);

    MarkClosed();
    // Returns once no line is on its way to the log window.
    RemoveAppender(m_logsDlg.get());
    PurgeAppenders();
    m_logsDlg.reset();
    return 0;
}

void CClipvaneProgram::SaveSettingsAndHistory()
{
    SaveSettings();
    SaveUrlHistory();
}

void CClipvaneProgram::RunSettingsDialog(QWidget* parent)
{
    CSettingsDlg dialog(m_dialogHost, parent);
    dialog.exec();
}

void CClipvaneProgram::RunAboutDialog(QWidget* parent)
{
    CAboutDlg dialog(m_dialogHost, parent);
    dialog.exec();
}

void CClipvaneProgram::ShowLogWindow()
{
    if (!m_logsDlg)
        return;
    m_logsDlg->show();
    m_logsDlg->raise();
    m_logsDlg->activateWindow();
}

void CClipvaneProgram::ConfirmAndShutdown(QWidget* parent)
{
    // The first shutdown without a set power service uses logind and rebuilds the handler around
    // it.
    if (!m_power) {
        m_power = std::make_unique<apputil::CLogindPower>();
        m_privileges = std::make_unique<apputil::CPrivilegesHandler>(m_power.get(), this);
    }
    // RunConfirmShutdown receives a null timer when no factory is set.
    apputil::CTickTimer* timer = m_makeCountdownTimer ? m_makeCountdownTimer() : nullptr;
    apputil::RunConfirmShutdown(parent, *m_privileges, this, [this] { SaveSettingsAndHistory(); }, timer);
}

void CClipvaneProgram::NotifyMainWindow(int message)
{
    // m_mainWindow is a QPointer, so after the window is destroyed the message is dropped. Qt
    // takes ownership of the posted event, and message 3 arrives as kUser + 3.
    if (m_mainWindow)
        QCoreApplication::postEvent(m_mainWindow,
                                    new mainmsg::CMainWindowMessage(mainmsg::kUser + static_cast<std::uint32_t>(message), 0, 0));
}
