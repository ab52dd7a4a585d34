/*
 * Qt tests of CClipvaneApp. They cover first-start defaults, settings that persist through the
 * config folder, the culture list, and notice to advise sinks on language and settings changes.
 * They also cover text loading, log file names, loading texts during language switches, the
 * clipboard, the URL history file, and the warning for a failed history save. Before each test,
 * init wipes the TARVELL folders under the XDG config and data homes, so every test starts as a
 * first start. The counter sinks record what the application forwards to its windows.
 */
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <thread>

#include "app/base/clipvane_app.h"
#include "app/styles/visual_styles.h"
#include "core/util/sys_utils.h"
#include "localisation/strings/culture_resources.h"
#include "tests/app/support/log_capture.h"
#include "tests/app/support/qt_test_main.h"

namespace {

class CCultureCounter : public tarvell::i18n::CCultureAdviseSink {
public:
    // The value argument is not recorded; only the number of calls and the last id are.
    void OnCultureChanged(std::uint32_t lcid, std::int32_t value) override
    {
        ++calls;
        lastLcid = lcid;
    }
    int calls = 0;
    std::uint32_t lastLcid = 0;
};

class CSettingsCounter : public tarvell::settings::CSettingsAdviseSink {
public:
    void OnSettingsChanged(std::int32_t code) override
    {
        ++calls;
        lastCode = code;
    }
    int calls = 0;
    // Starts at -1 so that a forwarded code of 0 can be told apart from no call at all.
    std::int32_t lastCode = -1;
};

// A program without a product row: no product name.
class CNamelessApp : public tarvell::mfc::CBaseApp {
public:
    std::int32_t GetProductId() override { return 1; }
    // With no cultures at all, even id 0 is not supported (see cultureIdsOutsideTheListAreZero).
    int GetCultureCount() override { return 0; }
    std::uint32_t GetCultureId(int) override { return 0; }
    void GetVersion(int& a, int& b, int& c, int& d) override { a = b = c = d = 0; }
};

// Every expected data path below is built from this variable, so the expectations follow wherever
// the test environment points it.
QString DataHome()
{
    return qEnvironmentVariable("XDG_DATA_HOME");
}

} // namespace

// Takes the place of the desktop's file opener.
class HistoryOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // Holds the file content read at the moment of opening, so later edits to the file do not
    // change what a check sees.
    QByteArray contentWhenOpened;
public slots:
    // Once registered as the handler for "file" URLs, this slot receives what the application asks
    // the desktop to open. Reading at once captures what the application had saved before opening.
    void open(const QUrl& url)
    {
        opened << url;
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            contentWhenOpened = file.readAll();
    }
};

class BaseAppTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function. Without it, settings saved by one test, such as
    // settingsSurviveARestart, would be read by the next.
    void init()
    {
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + "/TARVELL").removeRecursively();
        QDir(DataHome() + "/TARVELL").removeRecursively();
    }

    // With no stored settings, loading and applying keep the defaults seen right after
    // construction: style 5 and language id 1033.
    void firstStartTakesTheDefaults()
    {
        CClipvaneApp app;
        QCOMPARE(apputil::GetAppliedVisualStyle(), 5);
        QCOMPARE(app.GetLanguageId(), 1033u);
        app.LoadSettings();
        app.ApplySettings();
        QCOMPARE(app.GetLanguageId(), 1033u);
        QCOMPARE(apputil::GetAppliedVisualStyle(), 5);
        std::wstring output;
        QCOMPARE(app.GetString(L"OutputDir", output), 0u);
        QCOMPARE(QString::fromStdWString(output), DataHome() + "/TARVELL/Clipvane/Videos");
        QCOMPARE(app.GetVersionText(), QStringLiteral("0.8.1.821"));
        QCOMPARE(app.GetParentProductId(), 0);
        std::wstring name;
        app.GetParentProductName(name);
        QVERIFY(name.empty());
        app.GetProductName(name);
        QCOMPARE(QString::fromStdWString(name), QStringLiteral("Clipvane"));
    }

    // The inner scope destroys the first application before the second one is created. The second
    // one can therefore only know what SaveSettings wrote to settings.reg.
    void settingsSurviveARestart()
    {
        {
            CClipvaneApp app;
            app.LoadSettings();
            app.GetSettingsStore().SetULong(L"LanguageId", 1049);
            app.GetSettingsStore().SetInt(L"AppVisualStyle", 7);
            app.GetSettingsStore().SetString(L"NetProxyPassword", L"pw");
            QCOMPARE(app.SaveSettings(), 0u);
        }
        QVERIFY(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/TARVELL/Clipvane/settings.reg"));
        CClipvaneApp app;
        app.LoadSettings();
        app.ApplySettings();
        QCOMPARE(app.GetLanguageId(), 1049u);
        QCOMPARE(apputil::GetAppliedVisualStyle(), 7);
        std::wstring password;
        QCOMPARE(app.GetString(L"NetProxyPassword", password), 0u);
        QCOMPARE(QString::fromStdWString(password), QStringLiteral("pw"));
    }

    // Eight ids are expected to be supported and four are not, including 0. Each row is named by
    // its id.
    void cultures_data()
    {
        QTest::addColumn<uint>("lcid");
        QTest::addColumn<bool>("supported");
        for (uint lcid : {1033u, 1053u, 1031u, 1036u, 1040u, 1034u, 1046u, 1049u})
            QTest::newRow(qPrintable(QString::number(lcid))) << lcid << true;
        for (uint lcid : {0u, 2057u, 21514u, 2052u})
            QTest::newRow(qPrintable(QString::number(lcid))) << lcid << false;
    }

    void cultures()
    {
        QFETCH(uint, lcid);
        QFETCH(bool, supported);
        CClipvaneApp app;
        QCOMPARE(app.IsSupportedCulture(lcid), supported);
    }

    // The count of 8 matches the eight supported rows, and indexes 0 and 7 are the first and last
    // of them. Indexes 8 and -1 lie outside the list and both give 0.
    void cultureIdsOutsideTheListAreZero()
    {
        CClipvaneApp app;
        QCOMPARE(app.GetCultureCount(), 8);
        QCOMPARE(app.GetCultureId(0), 1033u);
        QCOMPARE(app.GetCultureId(7), 1049u);
        QCOMPARE(app.GetCultureId(8), 0u);
        QCOMPARE(app.GetCultureId(-1), 0u);
        CNamelessApp none;
        QVERIFY(!none.IsSupportedCulture(0));
    }

    // The sink must hear only real changes. 1033 is current right after construction, so the first
    // call reaches nobody.
    void aLanguageChangeReachesEveryWindowOnce()
    {
        CClipvaneApp app;
        CCultureCounter window;
        QCOMPARE(app.Advise(&window), 0u);

        app.OnCultureChanged(1033, 0); // already current
        QCOMPARE(window.calls, 0);

        app.OnCultureChanged(1031, 0);
        QCOMPARE(window.calls, 1);
        QCOMPARE(window.lastLcid, 1031u);
        QCOMPARE(app.GetLanguageId(), 1031u);
        QCOMPARE(app.GetCultureRes()->GetLcid(), 1031u);
        QCOMPARE(GetCurrentCultureResources()->GetLcid(), 1031u);

        // A language without a catalog still switches; texts stay English.
        app.OnCultureChanged(2057, 0);
        QCOMPARE(window.calls, 2);
        QCOMPARE(app.GetLanguageId(), 2057u);
        QCOMPARE(app.LoadResString(999999, L"Default"), QStringLiteral("Default"));

        // After MarkClosed, a language change no longer reaches the window: the count stays at 2.
        // The log level is expected to be off at this point.
        app.MarkClosed();
        app.OnCultureChanged(1049, 0);
        QCOMPARE(window.calls, 2);
        QCOMPARE(app.GetLogLevel(), tarvell::logger::LogLevelOff);
        app.Unadvise(&window);
    }

    // OnSettingsChanged applies what is in the store and forwards the code to each sink. Here
    // style 6 becomes the applied style, and LogLevel 4 becomes LogLevelInformation. After
    // MarkClosed it does neither, so style 2 is never applied.
    void aSettingsChangeAppliesAndReachesEveryWindow()
    {
        CClipvaneApp app;
        app.LoadSettings();
        CSettingsCounter window;
        QCOMPARE(app.Advise(&window), 0u);
        app.GetSettingsStore().SetInt(L"AppVisualStyle", 6);
        app.GetSettingsStore().SetInt(L"LogLevel", 4);
        app.OnSettingsChanged(0);
        QCOMPARE(window.calls, 1);
        QCOMPARE(window.lastCode, 0);
        QCOMPARE(apputil::GetAppliedVisualStyle(), 6);
        QCOMPARE(app.GetLogLevel(), tarvell::logger::LogLevelInformation);

        app.MarkClosed();
        app.GetSettingsStore().SetInt(L"AppVisualStyle", 2);
        app.OnSettingsChanged(0);
        QCOMPARE(window.calls, 1);
        QCOMPARE(apputil::GetAppliedVisualStyle(), 6);
        app.Unadvise(&window);
    }

    // GetString on an unknown key returns 318 and leaves the output as it was. GetInt sees a value
    // set on the store with no load or apply step in between.
    void readsGoStraightToTheStore()
    {
        CClipvaneApp app;
        std::wstring text = L"kept";
        QCOMPARE(app.GetString(L"NoSuchSetting", text), 318u);
        QCOMPARE(QString::fromStdWString(text), QStringLiteral("kept"));
        app.GetSettingsStore().SetInt(L"X", 3);
        std::int32_t x = 0;
        QCOMPARE(app.GetInt(L"X", x), 0u);
        QCOMPARE(x, 3);
        const std::size_t count = app.GetCount();
        QCOMPARE(count, app.GetSettingsStore().GetCount());
    }

    // A link wraps the trimmed text in an anchor, but texts of two characters or fewer are
    // returned as they are. An opening tag alone gets its closing tag. A label appends a colon to
    // the text as given, untrimmed. Empty text stays empty in both.
    void linkAndLabelTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("label");
        QTest::newRow("word") << "Clear History" << "<a>Clear History</a>" << "Clear History:";
        QTest::newRow("spaces around") << "  Open \t" << "<a>Open</a>" << "  Open \t:";
        QTest::newRow("two characters") << "ab" << "ab" << "ab:";
        QTest::newRow("one character") << "a" << "a" << "a:";
        QTest::newRow("three characters") << "abc" << "<a>abc</a>" << "abc:";
        QTest::newRow("already a link") << "<a>Go</a>" << "<a>Go</a>" << "<a>Go</a>:";
        QTest::newRow("only the opening tag") << "<a>Go" << "<a>Go</a>" << "<a>Go:";
        QTest::newRow("empty") << "" << "" << "";
    }

    // Id 999999 is in no catalog, so each row's own text is what gets converted.
    void linkAndLabelTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, link);
        QFETCH(QString, label);
        CClipvaneApp app;
        const std::wstring source = text.toStdWString();
        // An id no catalog holds: the text is its English default.
        QCOMPARE(app.LoadLinkString(999999, source.c_str()), link);
        QCOMPARE(app.LoadLabelString(999999, source.c_str()), label);
    }

    // The log file name is the product name followed by "_logs.txt". Without a product name it is
    // just "logs.txt", and the app data folder comes back empty.
    void logFileNames()
    {
        CClipvaneApp app;
        std::wstring name;
        app.GetLogFileName(name);
        QCOMPARE(QString::fromStdWString(name), QStringLiteral("Clipvane_logs.txt"));
        std::wstring path;
        app.GetLogFilePath(path);
        QCOMPARE(QString::fromStdWString(path), DataHome() + "/TARVELL/Clipvane/Clipvane_logs.txt");

        CNamelessApp nameless;
        nameless.GetLogFileName(name);
        QCOMPARE(QString::fromStdWString(name), QStringLiteral("logs.txt"));
        nameless.GetAppDataDir(path);
        QVERIFY(path.empty());
    }

    void textsStayReadableWhileTheLanguageChanges()
    {
        // Other threads load texts (error messages) while the UI thread
        // switches languages: no module may be freed under a reader.
        CClipvaneApp app;
        // done stops the reader loop and must be set before join, or join would wait forever.
        // loads and empty are read after join.
        std::atomic<bool> done{false};
        std::atomic<int> loads{0};
        std::atomic<int> empty{0};
        std::thread reader([&] {
            while (!done.load()) {
                std::wstring text;
                app.LoadResStdString(text, 999999, L"Default");
                if (text.empty())
                    empty.fetch_add(1);
                loads.fetch_add(1);
            }
        });
        const std::uint32_t languages[] = {1031, 1036, 1049, 1033};
        // 25 switches cycle through the four ids, ending on 1031 (24 % 4 is 0).
        for (int round = 0; round < 25; ++round)
            app.OnCultureChanged(languages[round % 4], 0);
        // This waits until the reader has loaded at least once, so the zero-empty check below
        // cannot pass without any loads having happened.
        QTRY_VERIFY(loads.load() > 0);
        done.store(true);
        reader.join();
        QCOMPARE(empty.load(), 0);
    }

    // The first instance only saves the language id. The second must pick the matching module from
    // LoadSettings followed by SelectCultureResources.
    void startUpSelectsTheModuleOfTheStoredLanguage()
    {
        {
            CClipvaneApp app;
            app.GetSettingsStore().SetULong(L"LanguageId", 1036);
            QCOMPARE(app.SaveSettings(), 0u);
        }
        CClipvaneApp app;
        app.LoadSettings();
        app.SelectCultureResources();
        QCOMPARE(app.GetCultureRes()->GetLcid(), 1036u);
        QCOMPARE(app.LoadResString(999999, L"Default"), QStringLiteral("Default"));
    }

    // The global culture resources are set while an application exists and are null again once it
    // is destroyed.
    void theModuleIsReleasedWithTheApplication()
    {
        {
            CClipvaneApp app;
            QVERIFY(app.GetCultureRes() != nullptr);
            QVERIFY(GetCurrentCultureResources() != nullptr);
        }
        QVERIFY(GetCurrentCultureResources() == nullptr);
    }

    void theClipboardServesCoreCode()
    {
        std::wstring text;
        {
            CClipvaneApp app;
            QGuiApplication::clipboard()->setText(QStringLiteral("https://www.youtube.com/watch?v=abc"));
            QCOMPARE(tarvell::util::GetClipboardText(text), 0u);
            QCOMPARE(QString::fromStdWString(text), QStringLiteral("https://www.youtube.com/watch?v=abc"));
        }
        // After the application is gone, the call returns 1805 instead of 0. Only the return code
        // is checked here.
        text = L"kept";
        QCOMPARE(tarvell::util::GetClipboardText(text), 1805u);
    }

    void historyThroughTheApplication()
    {
        HistoryOpener opener;
        // Routes every QDesktopServices request for a "file" URL to opener.open until the handler
        // is unset at the end. In this test, 4 files are opened.
        QDesktopServices::setUrlHandler("file", &opener, "open");
        {
            CClipvaneApp app;
            QCOMPARE(QString::fromStdWString(app.GetUrlHistoryPath()),
                     DataHome() + "/TARVELL/Clipvane/url_history.txt");
            QCOMPARE(app.AddUrlToHistory(L"http://a.test/"), 0);
            QCOMPARE(app.AddUrlToHistory(L"http://b.test/"), 0);
            // View History shows what is in memory: it saves first.
            QVERIFY(app.OpenUrlHistoryFile());
            // Entries are newest first, one per line, each ending in CR LF.
            QCOMPARE(opener.contentWhenOpened, QByteArray("http://b.test/\r\nhttp://a.test/\r\n"));
            // The user edits the file in the editor; the next click shows the
            // edit, as nothing changed in memory since the save.
            QFile edited(QString::fromStdWString(app.GetUrlHistoryPath()));
            QVERIFY(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
            edited.write("http://b.test/\r\nhttp://a.test/\r\nhttp://typed.test/\r\n");
            edited.close();
            QVERIFY(app.OpenUrlHistoryFile());
            QCOMPARE(opener.contentWhenOpened, QByteArray("http://b.test/\r\nhttp://a.test/\r\nhttp://typed.test/\r\n"));
            // Moving the newest entry to the front changes nothing either.
            QCOMPARE(app.AddUrlToHistory(L"http://b.test/"), 0);
            QVERIFY(app.OpenUrlHistoryFile());
            QVERIFY(opener.contentWhenOpened.contains("typed"));
            // Reloaded, then added to: the file follows the list again.
            app.LoadUrlHistory();
            // The reload reads the three lines of the edited file, so the typed line now counts.
            QCOMPARE(app.GetUrlHistoryCount(), 3);
            QCOMPARE(app.AddUrlToHistory(L"http://c.test/"), 0);
            QVERIFY(app.OpenUrlHistoryFile());
            QCOMPARE(opener.contentWhenOpened,
                     QByteArray("http://c.test/\r\nhttp://b.test/\r\nhttp://a.test/\r\nhttp://typed.test/\r\n"));
            // Clearing empties only the list in memory: the reload right after finds the four
            // saved lines again, with c newest.
            app.ClearUrlHistory();
            QCOMPARE(app.GetUrlHistoryCount(), 0);
            app.LoadUrlHistory();
            QCOMPARE(app.GetUrlHistoryCount(), 4);
            std::wstring url;
            QVERIFY(app.GetUrlHistoryItem(0, url));
            QCOMPARE(QString::fromStdWString(url), QStringLiteral("http://c.test/"));
        }
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(opener.opened.size(), 4);
    }

    void aFailedHistorySaveIsAWarning()
    {
        CClipvaneApp app;
        // LogLevel 6 is applied first so that a warning is recorded at all.
        app.GetSettingsStore().SetInt(L"LogLevel", 6);
        app.ApplySettings();
        clipvane::qttest::CLogCapture capture;
        // Route the application's lines to the capture too.
        app.AddAppender(&capture);
        // A folder where the history file should be.
        QVERIFY(QDir().mkpath(QString::fromStdWString(app.GetUrlHistoryPath())));
        app.AddUrlToHistory(L"http://a.test/");
        app.SaveUrlHistory();
        // The capture is declared after the application and so is destroyed before it; removing it
        // here keeps the application from holding it past its lifetime.
        app.RemoveAppender(&capture);
        // The blocked save must yield exactly one warning.
        QCOMPARE(capture.Count(tarvell::logger::LogLevelWarning), 1);
    }
};

CLIPVANE_QT_TEST(BaseAppTest);

#include "base_app_test.moc"
