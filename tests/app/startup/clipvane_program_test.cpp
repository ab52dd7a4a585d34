// Start-up and exit of the whole program around a stand-in main window.
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include "app/dialogs/about_dlg.h"
#include "app/dialogs/confirm_shutdown_dlg.h"
#include "app/dialogs/log_list.h"
#include "app/dialogs/logs_dlg.h"
#include "app/dialogs/settings_dlg.h"
#include "app/main/main_dlg.h"
#include "app/settings/settings_io.h"
#include "app/startup/clipvane_program.h"
#include "app/startup/main_dlg_app_host.h"
#include "core/logger/log_record.h"
#include "localisation/names/setting_names.h"
#include "platform/registry/registry_key.h"
#include "tests/app/dialogs/dialogs_test_support.h"
#include "tests/app/support/log_capture.h"
#include "tests/app/support/qt_test_main.h"

namespace names = tarvell::names;

namespace {

// Runs `script` once it is shown, inside its modal loop; hears changes; may
// run logging threads, which it stops when it goes, as the real window
// stops its workers.
class CStandInWindow : public QDialog,
                       public tarvell::i18n::CCultureAdviseSink,
                       public tarvell::settings::CSettingsAdviseSink {
public:
    // Test body for this window; the first show event queues it on a zero-delay timer, so it runs
    // inside the dialog's modal loop and not while the window is still being shown.
    std::function<void(CStandInWindow&)> script;
    // Incremented by OnCultureChanged; tests compare it to count how many culture notifications
    // reached the window.
    int cultureChanges = 0;
    // Incremented by OnSettingsChanged; counts settings notifications the same way.
    int settingsChanges = 0;

    void OnCultureChanged(std::uint32_t, std::int32_t) override { ++cultureChanges; }
    void OnSettingsChanged(std::int32_t) override { ++settingsChanges; }

    // Starts `threads` threads, or none when it is zero or less; each logs trace lines to `logger`
    // until m_stop is set. The destructor joins them, so `logger` must outlive this window.
    void StartLogging(tarvell::logger::CLoggerBase* logger, int threads)
    {
        for (int t = 0; t < threads; ++t) {
            // Each thread reads m_stop atomically on every pass, so a store from the destructor
            // ends every loop.
            m_threads.emplace_back([this, logger] {
                while (!m_stop.load())
                    tarvell::logger::LogTrace(logger) << L"worker line";
            });
        }
    }

    // m_stop is set before joining; the thread loops only end on m_stop, so joining first would
    // wait forever.
    ~CStandInWindow() override
    {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }

protected:
    // Qt calls this on every show; the base handler runs first so the dialog is fully shown before
    // the script is queued.
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        // m_ran keeps a second show, such as hide then show again, from running the script twice.
        if (script && !m_ran) {
            m_ran = true;
            // With `this` as the timer's context, Qt drops the call if the window is deleted
            // before the timer fires.
            QTimer::singleShot(0, this, [this] { script(*this); });
        }
    }

private:
    // Set on the first show that queues the script; never cleared.
    bool m_ran = false;
    // Atomic because logging threads read it while the destructor writes it.
    std::atomic<bool> m_stop{false};
    // Threads from StartLogging; all are joined in the destructor.
    std::vector<std::thread> m_threads;
};

// A program whose main window is a stand-in running `script`.
struct TRun {
    // Non-owning pointer set by the factory; the dialog itself moves into MakeMainWindow.
    CStandInWindow* window = nullptr;
    // Test body; gets the program and the window, and may be empty.
    std::function<void(CClipvaneProgram&, CStandInWindow&)> script;
    // Members are initialised in declaration order, so window and script exist before this factory
    // is stored; the lambda captures `this`, so it refers to this TRun's members.
    CClipvaneProgram program{[this](CClipvaneProgram& p) {
        auto dialog = std::make_unique<CStandInWindow>();
        window = dialog.get();
        // Wraps the test's script so the window closes after it returns; closing ends the modal
        // loop and lets InitInstance return.
        dialog->script = [this, &p](CStandInWindow& w) {
            // With no script set, the window still closes at once.
            if (script)
                script(p, w);
            w.close();
        };
        // Ownership of the dialog passes to the program here; `window` stays a plain observer.
        return CClipvaneProgram::MakeMainWindow(std::move(dialog));
    }};
};

// Raises a signal once a window that `matches` is shown. When the main
// window hides while another modal window is still open, that one is noted
// and hidden, so a test that fails still ends.
class CSignalOnShow : public QObject {
public:
    // Installs itself on the application, so it sees Show and Hide events of every widget.
    CSignalOnShow(int signalNumber, std::function<bool(QWidget*)> matches)
        : m_signal(signalNumber), m_matches(std::move(matches))
    {
        // Every event in the application passes through eventFilter while this object lives.
        qApp->installEventFilter(this);
    }
    // Removed on destruction so the application never calls into a deleted filter.
    ~CSignalOnShow() override { qApp->removeEventFilter(this); }

    // Set by the test to the main window; its Hide event starts the modal cleanup below.
    QWidget* mainWindow = nullptr;
    // Called with the matched window just before the signal, to change that window's state first.
    std::function<void(QWidget*)> beforeSignal;
    // Set on the first match; later matching windows raise nothing, so one instance raises at most
    // one signal.
    bool raised = false;
    // Class names of modal windows still active when the main window hid; a passing test leaves
    // this empty.
    QStringList leftOpen;

protected:
    // Always returns false, so every event still reaches its target unchanged.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // isWidgetType confirms the object is a QWidget before the static_cast.
        if (!object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        // Only top-level windows count, and only before the first raise.
        if (event->type() == QEvent::Show && widget->isWindow() && !raised && m_matches(widget)) {
            raised = true;
            if (beforeSignal)
                beforeSignal(widget);
            ::raise(m_signal);
        } else if (event->type() == QEvent::Hide && widget == mainWindow) {
            // activeModalWidget is the topmost modal window; hiding it makes the next one active.
            // For example, a question over the sheet records and hides the question, then the
            // sheet, then stops at the main window or when none is left.
            while (QWidget* modal = QApplication::activeModalWidget()) {
                if (modal == mainWindow)
                    break;
                // The class name makes it possible to tell which window stayed open.
                leftOpen << QString::fromLatin1(modal->metaObject()->className());
                modal->hide();
            }
        }
        return false;
    }

private:
    int m_signal;
    std::function<bool(QWidget*)> m_matches;
};

// Path of the settings key used by every helper below.
std::wstring KeyPath() { return apputil::GetProductRegistryPath(5002); }

// Returns the text of the file behind the settings key, or an empty array when the key does not
// open or the file cannot be read.
QByteArray RegText()
{
    tarvell::sys::CRegistryKey key;
    // A non-zero result from Open is treated as failure and gives an empty array.
    if (key.Open(KeyPath(), true) != 0)
        return {};
    QFile file(QString::fromStdString(key.GetFilePath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Values in the settings file before the program starts.
void StoreDwords(std::initializer_list<std::pair<const wchar_t*, std::uint32_t>> values)
{
    // Create must return zero; each pair is written as a dword before the program starts.
    tarvell::sys::CRegistryKey key;
    QCOMPARE(key.Create(KeyPath()), 0u);
    for (const auto& [name, value] : values)
        key.SetDword(name, value);
    QCOMPARE(key.Close(), 0u);
}

// Folder where the program is expected to keep url_history.txt.
QString DataFolder() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/TARVELL/Clipvane"); }

// Starts from 0xFFFFFFFF, a value none of the expected results use, so a read that leaves v
// unwritten stands out.
std::uint32_t ULong(CClipvaneProgram& p, const wchar_t* name)
{
    std::uint32_t v = 0xFFFFFFFF;
    p.GetULong(name, v);
    return v;
}

// Starts from -1, which none of the expected results use, for the same reason.
std::int32_t Int(CClipvaneProgram& p, const wchar_t* name)
{
    std::int32_t v = -1;
    p.GetInt(name, v);
    return v;
}

} // namespace

class ClipvaneProgramTest : public QObject {
    Q_OBJECT
private slots:
    // Points the system bus at a socket path that does not exist, so no power request can reach
    // the real bus.
    void initTestCase()
    {
        // The real power service stays out of reach.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/clipvane-test-bus");
    }

    // Every test starts from an empty configuration and data tree.
    void init()
    {
        // Removes both trees, so the key file and the history from earlier tests are gone.
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/TARVELL")).removeRecursively();
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/TARVELL")).removeRecursively();
        // Confirms the removal left no readable settings file.
        QVERIFY(RegText().isEmpty());
    }

    void emptyTreeGivesTheDefaultsAndClosingSaves()
    {
        TRun run;
        std::uint32_t language = 0;
        std::int32_t style = 0, threads = 0, level = -1;
        bool logsHidden = false;
        run.script = [&](CClipvaneProgram& p, CStandInWindow&) {
            language = p.GetLanguageId();
            style = Int(p, names::kAppVisualStyle);
            threads = Int(p, names::kNumberOfDownloadThreads);
            level = p.GetLogLevel();
            // True only when the logs dialog exists but is not shown.
            logsHidden = p.GetLogsDlg() != nullptr && !p.GetLogsDlg()->isVisible();
        };
        // InitInstance returns once the main window has closed; zero is the result expected on a
        // normal exit.
        QCOMPARE(run.program.InitInstance(), 0);
        QCOMPARE(language, 1033u);
        QCOMPARE(style, 5);
        QCOMPARE(threads, 12);
        QCOMPARE(level, 0);
        QVERIFY(logsHidden);
        // Saved at exit although nothing changed.
        const QByteArray reg = RegText();
        // 00000409 is hex for 1033, the language read inside the script.
        QVERIFY(reg.contains("\"LanguageId\"=dword:00000409"));
        QVERIFY(reg.contains("\"AppVisualStyle\"=dword:00000005"));
        QVERIFY(reg.contains("\"WordToReplaceFNameReservedSymbol\"=\"_\""));
        QVERIFY(QFile::exists(DataFolder() + QStringLiteral("/url_history.txt")));
        // Closed: nothing more is logged and the windows are gone.
        QCOMPARE(run.program.GetLogLevel(), tarvell::logger::LogLevelOff);
        QVERIFY(run.program.GetLogsDlg() == nullptr);
    }

    void storedValuesOutOfRangeGiveTheDefaults()
    {
        // Each stored value falls outside what the program accepts, so each should read back as
        // its default.
        StoreDwords({{names::kLanguageId, 2052},
                     {names::kAppVisualStyle, 12},
                     {names::kTabVisualStyle, 3},
                     {names::kNumberOfDownloadThreads, 251},
                     {names::kLogLevel, 9},
                     {names::kLogFileMaxSize, 49},
                     {names::kNetProxyPort, 0x7FFFFFFF}});
        {
            // A number stored as text is no number.
            tarvell::sys::CRegistryKey key;
            // The key now exists from StoreDwords and is opened again to add a text value.
            QCOMPARE(key.Open(KeyPath(), false), 0u);
            // Stored as text, so GetBool does not take it and returns the default true, shown as 1
            // in the expected list.
            key.SetString(names::kShowIconOnButton, L"0");
            QCOMPARE(key.Close(), 0u);
        }
        TRun run;
        std::vector<std::int64_t> seen;
        run.script = [&](CClipvaneProgram& p, CStandInWindow&) {
            bool icons = false;
            p.GetBool(names::kShowIconOnButton, icons);
            // Order matches `defaults`: language, two styles, threads, log level, log size, proxy
            // port, icons, then the logger's own level.
            seen = {ULong(p, names::kLanguageId),     Int(p, names::kAppVisualStyle),
                    Int(p, names::kTabVisualStyle),   Int(p, names::kNumberOfDownloadThreads),
                    Int(p, names::kLogLevel),         Int(p, names::kLogFileMaxSize),
                    Int(p, names::kNetProxyPort),     icons ? 1 : 0,
                    p.GetLogLevel()};
        };
        run.program.InitInstance();
        // For example, 251 threads falls back to 12 and a log size of 49 falls back to 1000.
        const std::vector<std::int64_t> defaults = {1033, 5, 0, 12, 0, 1000, 0, 1, 0};
        QCOMPARE(seen, defaults);
    }

    void storedValuesAreTaken()
    {
        StoreDwords({{names::kLanguageId, 1049}, {names::kLogLevel, 5}, {names::kAppVisualStyle, 7}});
        TRun run;
        std::vector<std::int64_t> seen;
        run.script = [&](CClipvaneProgram& p, CStandInWindow&) {
            seen = {p.GetLanguageId(), p.GetLogLevel(), Int(p, names::kAppVisualStyle)};
        };
        run.program.InitInstance();
        QCOMPARE(seen, (std::vector<std::int64_t>{1049, 5, 7}));
        // 00000419 is hex for 1049; the stored language is written back unchanged.
        QVERIFY(RegText().contains("\"LanguageId\"=dword:00000419"));
    }

    void terminationSignalsCloseThroughTheNormalPath_data()
    {
        QTest::addColumn<int>("signalNumber");
        // Each row raises one termination signal; both must end the program the same way.
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void terminationSignalsCloseThroughTheNormalPath()
    {
        QFETCH(int, signalNumber);
        CStandInWindow* window = nullptr;
        CClipvaneProgram program([&](CClipvaneProgram&) {
            auto dialog = std::make_unique<CStandInWindow>();
            window = dialog.get();
            // No script closes it: only the signal can.
            dialog->script = [signalNumber](CStandInWindow&) { ::raise(signalNumber); };
            return CClipvaneProgram::MakeMainWindow(std::move(dialog));
        });
        QCOMPARE(program.InitInstance(), 0);
        // Proves the factory ran and the window was built.
        QVERIFY(window != nullptr);
        // The settings file is written only on the normal close path, so its presence shows that
        // path ran.
        QVERIFY(RegText().contains("\"LanguageId\"=dword:00000409"));
    }

    // A signal while a modal window runs its own loop: every modal window
    // ends as cancelled and the program closes through its normal path.
    void terminationSignalsEndEveryModalWindow_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("opened");
        // Column `opened` picks both the predicate in kMatches and the case in the switch below.
        QTest::newRow("settings sheet") << int(SIGTERM) << 0;
        QTest::newRow("stop question") << int(SIGTERM) << 1;
        QTest::newRow("stop question, SIGINT") << int(SIGINT) << 1;
        QTest::newRow("About box") << int(SIGTERM) << 2;
        QTest::newRow("shutdown countdown") << int(SIGTERM) << 3;
        QTest::newRow("question over the sheet") << int(SIGINT) << 4;
    }
    void terminationSignalsEndEveryModalWindow()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, opened);
        // Entries 1 and 4 both match a QMessageBox; in row 4 that box opens over the settings
        // sheet.
        const std::function<bool(QWidget*)> kMatches[] = {
            [](QWidget* w) { return qobject_cast<CSettingsDlg*>(w) != nullptr; },
            [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
            [](QWidget* w) { return qobject_cast<CAboutDlg*>(w) != nullptr; },
            [](QWidget* w) { return qobject_cast<CConfirmShutdownDlg*>(w) != nullptr; },
            [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
        };
        // Lives until the end of the test, so it watches the whole of InitInstance.
        CSignalOnShow trigger(signalNumber, kMatches[opened]);
        // Changed on the sheet but never applied.
        trigger.beforeSignal = [](QWidget* w) {
            if (auto* sheet = qobject_cast<CSettingsDlg*>(w))
                sheet->findChild<QCheckBox*>(QStringLiteral("2049"))->click();
        };
        bool openerReturned = false;
        // Handed to the program at SetSystemPower; the pointer stays for reading its calls
        // afterwards.
        auto* power = new dialogs_test::CFakePower;
        CClipvaneProgram program([&](CClipvaneProgram& p) {
            auto dialog = std::make_unique<CMainDlg>(p.GetMainDlgHost());
            CMainDlg* window = dialog.get();
            trigger.mainWindow = window;
            // Runs once the main window's loop is going; each case opens one modal window that the
            // signal must end.
            QTimer::singleShot(0, window, [&p, window, opened, &openerReturned] {
                // Not the default, so only the window's own save can put it in the file.
                window->findChild<QSpinBox*>(QString::number(CMainDlg::IDC_SECTIONS_SPIN))->setValue(20);
                switch (opened) {
                case 0:
                    p.RunSettingsDialog(window);
                    break;
                case 1: {
                    // A download runs, so Download asks first.
                    {
                        // The inner scope releases the lock before the click, whose handling may
                        // read the same state.
                        std::lock_guard g(window->StateHolder());
                        window->StateHolder().Value().downloadActive = true;
                    }
                    auto* button = qobject_cast<QPushButton*>(window->GetControl(CMainDlg::IDC_DOWNLOAD));
                    // A disabled QPushButton ignores click(), so it is enabled first.
                    button->setEnabled(true);
                    button->click();
                    break;
                }
                case 2:
                    p.RunAboutDialog(window);
                    break;
                case 3:
                    p.ConfirmAndShutdown(window);
                    break;
                default:
                    // This nested timer fires inside the sheet's modal loop and activates link
                    // 1062, which opens the question that row 4 waits for.
                    QTimer::singleShot(0, window, [] {
                        auto* sheet = qobject_cast<CSettingsDlg*>(QApplication::activeModalWidget());
                        QVERIFY(sheet != nullptr);
                        emit sheet->findChild<QLabel*>(QStringLiteral("1062"))->linkActivated(QStringLiteral("#"));
                    });
                    p.RunSettingsDialog(window);
                    break;
                }
                // Set only after the modal call returns, proving the signal ended that modal loop.
                openerReturned = true;
            });
            return CClipvaneProgram::MakeMainWindow(std::move(dialog));
        });
        program.SetSystemPower(std::unique_ptr<apputil::CSystemPower>(power));
        // With autoFire false the countdown never runs out by itself, so only the signal can end
        // it.
        program.SetCountdownTimerFactory([] { return new dialogs_test::CFakeTickTimer(/*autoFire=*/false); });
        QCOMPARE(program.InitInstance(), 0);
        QVERIFY(trigger.raised);
        // Empty means every modal window had already closed when the main window hid.
        QCOMPARE(trigger.leftOpen, QStringList());
        QVERIFY(openerReturned);
        // The normal close path: the window's and the program's settings and
        // the history are on disk; nothing cancelled took effect.
        const QByteArray reg = RegText();
        QVERIFY(reg.contains("\"LanguageId\"=dword:00000409"));
        QVERIFY(reg.contains("\"NumberOfDownloadThreads\"=dword:00000014"));
        // The sheet's change was cancelled, so it must not be saved.
        QVERIFY(!reg.contains("\"ShowBtnReportBugs\"=dword:00000001"));
        QVERIFY(QFile::exists(DataFolder() + QStringLiteral("/url_history.txt")));
        // No power call means the cancelled countdown never asked to power off.
        QVERIFY(power->Calls().empty());
    }

    void changesReachTheMainWindowOnlyWhileItRuns()
    {
        TRun run;
        run.script = [&](CClipvaneProgram& p, CStandInWindow& w) {
            // Sent while the window runs: each notification must reach it exactly once.
            p.OnCultureChanged(1031, 0);
            p.OnSettingsChanged(0);
            QCOMPARE(w.cultureChanges, 1);
            QCOMPARE(w.settingsChanges, 1);
        };
        run.program.InitInstance();
        // Closed: later notifications are ignored.
        run.program.OnCultureChanged(1036, 0);
        QCOMPARE(run.program.GetLanguageId(), 1031u);
        QVERIFY(RegText().contains("\"LanguageId\"=dword:00000407"));
    }

    // The sheet applied from the running program: the log level follows at
    // once, the main window hears it, and the file holds it.
    void sheetApplyReachesTheLoggerAndTheMainWindow()
    {
        TRun run;
        int heard = -1;
        tarvell::logger::TLogLevel level = tarvell::logger::LogLevelOff;
        run.script = [&](CClipvaneProgram& p, CStandInWindow& w) {
            CSettingsDlg sheet(p.GetDialogHost(), &w);
            sheet.show();
            auto* levels = sheet.findChild<QComboBox*>(QStringLiteral("1051"));
            // Index of the entry whose data is 5; activated is emitted by hand because
            // setCurrentIndex does not emit it.
            const int debug = levels->findData(5);
            levels->setCurrentIndex(debug);
            emit levels->activated(debug);
            sheet.findChild<QCheckBox*>(QStringLiteral("2049"))->click();
            // Clicked before the log level, the counter and the bug-button flag are read back,
            // while the sheet is still open.
            sheet.findChild<QPushButton*>(QStringLiteral("3066"))->click();
            level = p.GetLogLevel();
            heard = w.settingsChanges;
            bool bugs = false;
            p.GetBool(names::kShowBtnReportBugs, bugs);
            QVERIFY(bugs);
            sheet.findChild<QPushButton*>(QStringLiteral("3074"))->click();
        };
        run.program.InitInstance();
        QCOMPARE(level, tarvell::logger::LogLevelDebug);
        QCOMPARE(heard, 1);
        QVERIFY(RegText().contains("\"LogLevel\"=dword:00000005"));
        QVERIFY(RegText().contains("\"ShowBtnReportBugs\"=dword:00000001"));
    }

    // The proxy password entered on the sheet never reaches a log line, even
    // at the most detailed level.
    void thePasswordIsNeverLogged()
    {
        // Most detailed log level, proxy on and system settings off, so the password field is
        // enabled, as checked below.
        StoreDwords({{names::kLogLevel, 6}, {names::kUseSystemNetSettings, 0}, {names::kUseNetProxy, 1}});
        TRun run;
        clipvane::qttest::CLogCapture capture;
        // Added before InitInstance, so the capture sees every line from start-up to exit.
        run.program.AddAppender(&capture);
        run.script = [&](CClipvaneProgram& p, CStandInWindow& w) {
            CSettingsDlg sheet(p.GetDialogHost(), &w);
            sheet.show();
            auto* password = sheet.findChild<QLineEdit*>(QStringLiteral("1048"));
            QVERIFY(password->isEnabled());
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            password->insert(QStringLiteral("pa55word"));
            sheet.findChild<QPushButton*>(QStringLiteral("3072"))->click();
            std::wstring stored;
            p.GetString(names::kNetProxyPassword, stored);
            QCOMPARE(stored, std::wstring(L"pa55word"));
        };
        run.program.InitInstance();
        // capture is declared after run and so is destroyed first; removing it here keeps the
        // program from holding a dead appender.
        run.program.RemoveAppender(&capture);
        QVERIFY(!capture.Contains(L"pa55word"));
        QVERIFY(!RegText().contains("pa55word"));
        // The stored password begins with a sealed prefix instead of the plain text.
        QVERIFY(RegText().contains("\"NetProxyPassword\"=\"!sealed1:"));
    }

    void theLogWindowShowsLinesWhileTheProgramRuns()
    {
        TRun run;
        int rows = 0;
        run.script = [&](CClipvaneProgram& p, CStandInWindow&) {
            // Trace lets the information line through whatever level was read at start-up.
            p.SetLogLevel(tarvell::logger::LogLevelTrace);
            tarvell::logger::LogInformation(&p) << L"hello";
            p.ShowLogWindow();
            // Polls while processing events until the log list shows the one line, or the wait
            // times out.
            QTRY_COMPARE(p.GetLogsDlg()->GetList()->GetModel()->rowCount(), 1);
            rows = p.GetLogsDlg()->GetList()->GetModel()->rowCount();
            QVERIFY(p.GetLogsDlg()->isVisible());
        };
        run.program.InitInstance();
        QCOMPARE(rows, 1);
    }

    // Threads log from before start-up until after exit, the window's own
    // workers until the window goes; repeated so that the sanitizer runs
    // meet the exit at many points. Nothing may touch a deleted object.
    void loggingThreadsThroughStartAndExit()
    {
        // Debug lines from the outside thread pass from the very start.
        StoreDwords({{names::kLogLevel, 6}});
        for (int round = 0; round < 10; ++round) {
            TRun run;
            std::atomic<bool> stop{false};
            std::atomic<int> lines{0};
            // Starts before InitInstance and stops after it returns, so its logging spans both
            // start-up and exit.
            std::thread outside([&] {
                while (!stop.load()) {
                    tarvell::logger::LogDebug(&run.program) << L"outside line";
                    lines.fetch_add(1);
                }
            });
            run.script = [&](CClipvaneProgram& p, CStandInWindow& w) {
                // Three threads tied to the window; the window's destructor joins them when it
                // goes.
                w.StartLogging(&p, 3);
                const int start = lines.load();
                // Processes events while waiting for 50 more outside lines, so the window stays
                // live while all threads log.
                while (lines.load() < start + 50)
                    QCoreApplication::processEvents();
            };
            run.program.InitInstance();
            const int after = lines.load();
            // Another 50 lines must be logged against the closed program before the thread stops.
            while (lines.load() < after + 50)
                std::this_thread::yield();
            stop = true;
            outside.join();
            QCOMPARE(run.program.GetLogLevel(), tarvell::logger::LogLevelOff);
        }
    }

    // The real main window in the real program: the sheet, run from the
    // window, shows the Report Bugs button at once after OK.
    void theMainWindowFollowsTheSheet()
    {
        CMainDlg* window = nullptr;
        bool hiddenBefore = false;
        bool shownAfter = false;
        bool logsButtonHidden = false;
        CClipvaneProgram program([&](CClipvaneProgram& p) {
            auto dialog = std::make_unique<CMainDlg>(p.GetMainDlgHost());
            window = dialog.get();
            // window is captured by reference; the factory sets it before this timer can fire.
            QTimer::singleShot(0, dialog.get(), [&p, &window, &hiddenBefore, &shownAfter, &logsButtonHidden] {
                QWidget* bugs = window->findChild<QWidget*>(QStringLiteral("1010"));
                hiddenBefore = bugs->isHidden();
                // A timer with no context object; it fires inside the sheet's modal loop started
                // by RunSettingsDialog below.
                QTimer::singleShot(0, [] {
                    auto* sheet = qobject_cast<CSettingsDlg*>(QApplication::activeModalWidget());
                    QVERIFY(sheet != nullptr);
                    sheet->findChild<QCheckBox*>(QStringLiteral("2049"))->click();
                    // The button closes the sheet with the change kept, as the saved
                    // ShowBtnReportBugs value below confirms.
                    sheet->findChild<QPushButton*>(QStringLiteral("3072"))->click();
                });
                p.RunSettingsDialog(window);
                // Read right after RunSettingsDialog returns, so the button must already show
                // without more event processing.
                shownAfter = !bugs->isHidden();
                logsButtonHidden = window->findChild<QWidget*>(QStringLiteral("1012"))->isHidden();
                window->close();
            });
            return CClipvaneProgram::MakeMainWindow(std::move(dialog));
        });
        QCOMPARE(program.InitInstance(), 0);
        QVERIFY(hiddenBefore);
        QVERIFY(shownAfter);
        QVERIFY(logsButtonHidden);
        QVERIFY(RegText().contains("\"ShowBtnReportBugs\"=dword:00000001"));
    }

    // What the user set in the main window is there again at the next start.
    void theMainWindowsSettingsSurviveARestart()
    {
        struct TSeen {
            int sections = 0;
            bool immediately = false;
        };
        std::vector<TSeen> seen;
        // init clears the files only once per test, so the second start reads what the first one
        // saved.
        for (int start = 0; start < 2; ++start) {
            CClipvaneProgram program([&seen, start](CClipvaneProgram& p) {
                auto dialog = std::make_unique<CMainDlg>(p.GetMainDlgHost());
                CMainDlg* window = dialog.get();
                QTimer::singleShot(0, window, [window, start, &seen] {
                    auto* spin = window->findChild<QSpinBox*>(QString::number(CMainDlg::IDC_SECTIONS_SPIN));
                    auto* immediately = qobject_cast<QCheckBox*>(window->GetControl(CMainDlg::IDC_DOWNLOAD_IMMEDIATELY));
                    seen.push_back({spin->value(), immediately->isChecked()});
                    // Only the first start changes values; the second just reports what it found.
                    if (start == 0) {
                        spin->setValue(20);
                        immediately->click();
                    }
                    window->close();
                });
                return CClipvaneProgram::MakeMainWindow(std::move(dialog));
            });
            QCOMPARE(program.InitInstance(), 0);
        }
        QCOMPARE(seen.size(), std::size_t(2));
        // 12 is the default on an empty tree; the second start must see 20 and the box checked.
        QCOMPARE(seen[0].sections, 12);
        QVERIFY(!seen[0].immediately);
        QCOMPARE(seen[1].sections, 20);
        QVERIFY(seen[1].immediately);
        QVERIFY(RegText().contains("\"NumberOfDownloadThreads\"=dword:00000014"));
    }

    // The countdown ran out: settings and history are on disk before the
    // one power-off request.
    void powerOffComesAfterTheSave()
    {
        TRun run;
        auto* power = new dialogs_test::CFakePower;
        power->SetAutoAnswers(0, 0);
        bool savedFirst = false;
        // At PowerOff, records whether the settings file and the history already exist, showing
        // the save came first.
        power->onCall = [&](const std::string& method) {
            if (method == "PowerOff")
                savedFirst = !RegText().isEmpty() && QFile::exists(DataFolder() + QStringLiteral("/url_history.txt"));
        };
        run.program.SetSystemPower(std::unique_ptr<apputil::CSystemPower>(power));
        // With autoFire true the countdown runs out without any user action.
        run.program.SetCountdownTimerFactory([] { return new dialogs_test::CFakeTickTimer(/*autoFire=*/true); });
        run.script = [&](CClipvaneProgram& p, CStandInWindow& w) {
            // Empty before the shutdown, so whatever is on disk later came from this exit.
            QVERIFY(RegText().isEmpty());
            p.ConfirmAndShutdown(&w);
            // Waits, processing events, until both the CanPowerOff and PowerOff calls have
            // arrived.
            QTRY_COMPARE(power->Calls().size(), std::size_t(2));
        };
        run.program.InitInstance();
        QVERIFY(savedFirst);
        QCOMPARE(power->Calls(), (std::vector<std::string>{"CanPowerOff", "PowerOff"}));
    }
};

CLIPVANE_QT_TEST(ClipvaneProgramTest);
#include "clipvane_program_test.moc"
