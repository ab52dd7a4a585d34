// The settings sheet and its pages, driven through their widgets.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include "app/dialogs/about_dlg.h"
#include "app/dialogs/advanced_settings_dlg.h"
#include "app/dialogs/connection_settings_dlg.h"
#include "app/dialogs/general_settings_dlg.h"
#include "app/dialogs/language_settings_dlg.h"
#include "app/dialogs/log_list.h"
#include "app/dialogs/logs_dlg.h"
#include "app/dialogs/settings_dlg.h"
#include "app/dialogs/shortkeys_settings_dlg.h"
#include "app/dialogs/view_settings_dlg.h"
#include "app/styles/visual_styles.h"
#include "platform/http/system_proxy.h"
#include "tests/app/dialogs/fake_app.h"
#include "tests/app/support/qt_test_main.h"

using dialogs_test::CFakeApp;
using dialogs_test::CSpySink;
namespace names = tarvell::names;

namespace {

template <class T>
T* Find(QWidget* root, int id)
{
    T* w = root->findChild<T*>(QString::number(id));
    if (w == nullptr)
        qFatal("no control %d", id);
    return w;
}

// As the user picks an entry: the selection, then "activated".
void Activate(QComboBox* combo, int data)
{
    const int index = combo->findData(data);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// As the user replaces the whole text in one edit (a paste over a selection).
void TypeOver(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    if (text.isEmpty())
        edit->del();
    else
        edit->insert(text);
}

int GetInt(CFakeApp& app, const wchar_t* name)
{
    std::int32_t v = -12345;
    app.store.GetInt(name, v);
    return v;
}

bool GetBool(CFakeApp& app, const wchar_t* name)
{
    bool v = false;
    app.store.GetBool(name, v);
    return v;
}

std::wstring GetString(CFakeApp& app, const wchar_t* name)
{
    std::wstring v;
    app.store.GetString(name, v);
    return v;
}

// Every setting of the store as text, to show that nothing changed.
QString Dump(tarvell::settings::CSettingsStore& store)
{
    QString out;
    for (std::size_t i = 0; i < store.GetCount(); ++i) {
        std::wstring name;
        std::int32_t type = 0;
        store.GetAt(i, name, type);
        std::wstring value;
        store.GetString(name, value);
        out += QString::fromStdWString(name + L"=" + value + L"\n");
    }
    return out;
}

} // namespace

class SettingsDlgTest : public QObject {
    Q_OBJECT
private slots:
    void editEveryPageApplyAndReopen()
    {
        CFakeApp app;
        app.store.SetString(names::kOutputDir, L"/videos");
        {
            CSettingsDlg sheet(app.host);
            sheet.show();
            // General
            Find<QCheckBox>(&sheet, 2045)->click();
            Find<QCheckBox>(&sheet, 2051)->click();
            Activate(Find<QComboBox>(&sheet, 1060), 1002);
            Activate(Find<QComboBox>(&sheet, 1061), 300);
            // View
            Find<QCheckBox>(&sheet, 3107)->click();
            Activate(Find<QComboBox>(&sheet, 2064), 6);
            Activate(Find<QComboBox>(&sheet, 3068), 4);
            Activate(Find<QComboBox>(&sheet, 3070), 0);
            // Connection
            Find<QCheckBox>(&sheet, 2046)->click();
            Find<QCheckBox>(&sheet, 2037)->click();
            TypeOver(Find<QLineEdit>(&sheet, 1042), QStringLiteral("proxy.example"));
            TypeOver(Find<QLineEdit>(&sheet, 1044), QStringLiteral("3128"));
            TypeOver(Find<QLineEdit>(&sheet, 1046), QStringLiteral("ann"));
            TypeOver(Find<QLineEdit>(&sheet, 1048), QStringLiteral("s3cret"));
            // Advanced
            Find<QCheckBox>(&sheet, 2049)->click();
            Find<QCheckBox>(&sheet, 2048)->click();
            Activate(Find<QComboBox>(&sheet, 1051), 4);
            QCOMPARE(app.saves, 0);
            Find<QPushButton>(&sheet, 3066)->click();
            QCOMPARE(app.saves, 1);
            QCOMPARE(app.applies, 1);
        }
        QCOMPARE(GetBool(app, names::kPlaySoundWhenComplete), false);
        QCOMPARE(GetBool(app, names::kAllowUsersToShutdown), true);
        QCOMPARE(GetInt(app, names::kPreferredVideoFormat), 1002);
        QCOMPARE(GetInt(app, names::kPreferredVideoFrame), 300);
        QCOMPARE(GetBool(app, names::kShowHintOnButton), false);
        QCOMPARE(GetInt(app, names::kAppVisualStyle), 6);
        QCOMPARE(GetInt(app, names::kTabVisualStyle), 4);
        QCOMPARE(GetInt(app, names::kTabsLocation), 0);
        QCOMPARE(GetBool(app, names::kUseSystemNetSettings), false);
        QCOMPARE(GetBool(app, names::kUseNetProxy), true);
        QCOMPARE(GetString(app, names::kNetProxyServer), std::wstring(L"proxy.example"));
        QCOMPARE(GetInt(app, names::kNetProxyPort), 3128);
        QCOMPARE(GetString(app, names::kNetProxyLogin), std::wstring(L"ann"));
        QCOMPARE(GetString(app, names::kNetProxyPassword), std::wstring(L"s3cret"));
        QCOMPARE(GetBool(app, names::kShowBtnReportBugs), true);
        QCOMPARE(GetBool(app, names::kShowBtnViewLogs), true);
        QCOMPARE(GetInt(app, names::kLogLevel), 4);
        QCOMPARE(GetString(app, names::kOutputDir), std::wstring(L"/videos"));

        // The file keeps the types; the password only behind its marker.
        const QByteArray reg = CFakeApp::RegText();
        QVERIFY(reg.contains("\"AppVisualStyle\"=dword:00000006"));
        QVERIFY(reg.contains("\"ShowHintOnButton\"=dword:00000000"));
        QVERIFY(reg.contains("\"NetProxyPort\"=dword:00000c38"));
        QVERIFY(reg.contains("\"NetProxyServer\"=\"proxy.example\""));
        QVERIFY(reg.contains("\"NetProxyPassword\"=\"!sealed1:"));
        QVERIFY(!reg.contains("s3cret"));
        QVERIFY(!QString::fromUtf8(reg).contains(QStringLiteral("s3cret")));

        // Reopened, the pages show what was stored.
        CSettingsDlg sheet(app.host);
        QVERIFY(!Find<QCheckBox>(&sheet, 2045)->isChecked());
        QVERIFY(Find<QCheckBox>(&sheet, 2051)->isChecked());
        QCOMPARE(Find<QComboBox>(&sheet, 1060)->currentData().toInt(), 1002);
        QCOMPARE(Find<QComboBox>(&sheet, 1061)->currentData().toInt(), 300);
        QCOMPARE(Find<QComboBox>(&sheet, 2064)->currentData().toInt(), 6);
        QCOMPARE(Find<QComboBox>(&sheet, 3068)->currentData().toInt(), 4);
        QCOMPARE(Find<QComboBox>(&sheet, 3070)->currentData().toInt(), 0);
        QCOMPARE(sheet.GetTabs()->tabPosition(), QTabWidget::South);
        QCOMPARE(Find<QLineEdit>(&sheet, 1042)->text(), QStringLiteral("proxy.example"));
        QCOMPARE(Find<QLineEdit>(&sheet, 1044)->text(), QStringLiteral("3128"));
        QCOMPARE(Find<QLineEdit>(&sheet, 1048)->echoMode(), QLineEdit::Password);
        QCOMPARE(Find<QComboBox>(&sheet, 1051)->currentText(), QStringLiteral("INFORMATION"));
        QVERIFY(Find<QCheckBox>(&sheet, 2048)->isChecked());
        QVERIFY(Find<QCheckBox>(&sheet, 2048)->isEnabled());
    }

    void cancelWritesNothing_data()
    {
        QTest::addColumn<QString>("how");
        for (const char* how : {"cancel", "escape", "enter", "close"})
            QTest::newRow(how) << how;
    }
    void cancelWritesNothing()
    {
        QFETCH(QString, how);
        CFakeApp app;
        app.store.SetInt(names::kLogLevel, 2);
        app.host.saveSettings();
        app.saves = 0;
        const QByteArray fileBefore = CFakeApp::RegText();
        QVERIFY(!fileBefore.isEmpty());
        const QString before = Dump(app.store);
        CSettingsDlg sheet(app.host);
        sheet.show();
        Find<QCheckBox>(&sheet, 2045)->click();
        Activate(Find<QComboBox>(&sheet, 1051), 6);
        TypeOver(Find<QLineEdit>(&sheet, 1044), QStringLiteral("8080"));
        End(sheet, how);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QCOMPARE(Dump(app.store), before);
        QCOMPARE(app.saves, 0);
        QCOMPARE(app.applies, 0);
        QCOMPARE(CFakeApp::RegText(), fileBefore);
    }

    void defaultResetsTheTableAndKeepsTheRest()
    {
        CFakeApp app;
        app.store.SetULong(names::kLanguageId, 1033);
        app.store.SetString(names::kOutputDir, L"/videos");
        app.store.SetInt(names::kNumberOfDownloadThreads, 7);
        app.store.SetBool(names::kDownloadFileImmediately, true);
        app.store.SetBool(names::kShutdownAfterComplete, true);
        app.store.SetInt(names::kAppVisualStyle, 2);
        app.store.SetBool(names::kUseSystemNetSettings, false);
        app.store.SetString(names::kNetProxyServer, L"host");
        app.store.SetInt(names::kLogLevel, 6);
        app.store.SetInt(names::kLogFileMaxSize, 70);
        CSettingsDlg sheet(app.host);
        sheet.show();
        Find<QPushButton>(&sheet, 3069)->click();
        QCOMPARE(app.saves, 1);
        QCOMPARE(GetInt(app, names::kAppVisualStyle), 5);
        QCOMPARE(GetBool(app, names::kUseSystemNetSettings), true);
        QCOMPARE(GetString(app, names::kNetProxyServer), std::wstring());
        QCOMPARE(GetInt(app, names::kLogLevel), 0);
        QCOMPARE(GetInt(app, names::kLogFileMaxSize), 1000);
        QCOMPARE(GetInt(app, names::kPreferredVideoFormat), 1005);
        QCOMPARE(GetInt(app, names::kPreferredVideoFrame), 200);
        QCOMPARE(GetBool(app, names::kShowConfirmDialogToStopDownload), true);
        // Outside the table.
        QCOMPARE(GetString(app, names::kOutputDir), std::wstring(L"/videos"));
        QCOMPARE(GetInt(app, names::kNumberOfDownloadThreads), 7);
        QCOMPARE(GetBool(app, names::kDownloadFileImmediately), true);
        QCOMPARE(GetBool(app, names::kShutdownAfterComplete), true);
        QCOMPARE(app.GetLanguageId(), 1033u);
        // The pages show the defaults at once.
        QCOMPARE(Find<QComboBox>(&sheet, 2064)->currentData().toInt(), 5);
        QVERIFY(Find<QCheckBox>(&sheet, 2046)->isChecked());
        QVERIFY(!Find<QCheckBox>(&sheet, 2037)->isEnabled());
        // Cancel does not undo it.
        Find<QPushButton>(&sheet, 3074)->click();
        QCOMPARE(GetInt(app, names::kAppVisualStyle), 5);
    }

    void enterNeverClicksAButton()
    {
        CFakeApp app;
        app.store.SetInt(names::kAppVisualStyle, 3);
        CSettingsDlg sheet(app.host);
        sheet.show();
        for (int id : {3066, 3069, 3072, 3074}) {
            QVERIFY(!Find<QPushButton>(&sheet, id)->isDefault());
            QVERIFY(!Find<QPushButton>(&sheet, id)->autoDefault());
        }
        Find<QPushButton>(&sheet, 3069)->setFocus();
        QTest::keyClick(&sheet, Qt::Key_Return);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(GetInt(app, names::kAppVisualStyle), 3);
        QCOMPARE(app.saves, 0);
    }

    // How the sheet ends against the language that stays and what is saved.
    void languageSwitchAndHowTheSheetEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("enter") << "enter" << false;
        QTest::newRow("close box") << "close" << false;
        QTest::newRow("apply, then cancel") << "apply" << true;
        QTest::newRow("ok") << "ok" << true;
    }
    void languageSwitchAndHowTheSheetEnds()
    {
        QFETCH(QString, how);
        QFETCH(bool, kept);
        CFakeApp app;
        app.host.saveSettings();
        app.saves = 0;
        QVERIFY(CFakeApp::RegText().contains("\"LanguageId\"=dword:00000409"));
        CLogsDlg logs(&app);
        CAboutDlg about(app.host);
        CSettingsDlg sheet(app.host);
        sheet.show();
        const QString english = sheet.GetTabs()->tabText(0);
        QCOMPARE(english, QStringLiteral(" General "));

        Activate(Find<QComboBox>(&sheet, 2062), int(CFakeApp::kTestLanguage));
        QCOMPARE(app.GetLanguageId(), CFakeApp::kTestLanguage);
        // Every open window shows the new texts at once.
        QCOMPARE(sheet.GetTabs()->tabText(0), QStringLiteral(" \u2039100700\u203A "));
        QCOMPARE(sheet.windowTitle(), QStringLiteral("\u2039100704\u203A"));
        QCOMPARE(Find<QPushButton>(&sheet, 3066)->text(), QStringLiteral("\u2039100035\u203A"));
        QCOMPARE(Find<QLabel>(&sheet, 2060)->text(), QStringLiteral("\u2039100201\u203A:"));
        QCOMPARE(Find<QCheckBox>(&sheet, 2045)->text(), QStringLiteral("\u2039100260\u203A"));
        QCOMPARE(Find<QCheckBox>(&sheet, 3106)->text(), QStringLiteral("\u2039100205\u203A"));
        QCOMPARE(Find<QCheckBox>(&sheet, 2046)->text(), QStringLiteral("\u2039100240\u203A"));
        QCOMPARE(Find<QCheckBox>(&sheet, 2049)->text(), QStringLiteral("\u2039100220\u203A"));
        QCOMPARE(Find<QTableWidget>(&sheet, 1219)->horizontalHeaderItem(0)->text(),
                 QStringLiteral("\u2039100050\u203A"));
        QCOMPARE(Find<QLabel>(sheet.GetAboutPage(), 3080)->text(), QStringLiteral("\u2039100803\u203A:"));
        QCOMPARE(Find<QLabel>(&about, 3080)->text(), QStringLiteral("\u2039100803\u203A:"));
        QCOMPARE(logs.GetList()->GetModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("\u2039100410\u203A"));
        QCOMPARE(app.saves, 0);

        End(sheet, how);
        QCOMPARE(app.GetLanguageId(), kept ? CFakeApp::kTestLanguage : 1033u);
        QCOMPARE(app.saves, kept ? 1 : 0);
        QCOMPARE(CFakeApp::RegText().contains("\"LanguageId\"=dword:00000419"), kept);
        QCOMPARE(Find<QLabel>(&about, 3080)->text(),
                 kept ? QStringLiteral("\u2039100803\u203A:") : QStringLiteral("Support Email:"));
        QCOMPARE(logs.GetList()->GetModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 kept ? QStringLiteral("\u2039100410\u203A") : QStringLiteral("Time"));
    }

    void selectionsMadeByTheProgramRaiseNothing()
    {
        CFakeApp app;
        app.store.SetULong(names::kLanguageId, CFakeApp::kTestLanguage);
        app.store.SetInt(names::kAppVisualStyle, 7);
        app.store.SetBool(names::kShowBtnReportBugs, false);
        app.store.SetBool(names::kShowBtnViewLogs, true);
        CSpySink spy;
        app.tarvell::i18n::CCultureAdviseSinkHolder::Advise(&spy);
        app.tarvell::settings::CSettingsAdviseSinkHolder::Advise(&spy);
        {
            CSettingsDlg sheet(app.host);
            sheet.show();
            QCOMPARE(Find<QComboBox>(&sheet, 2062)->currentData().toInt(), int(CFakeApp::kTestLanguage));
            QCOMPARE(Find<QComboBox>(&sheet, 2064)->currentData().toInt(), 7);
            sheet.LoadPagesFromSettings();
            sheet.GetViewPage()->UpdateCultureTexts();
            Find<QPushButton>(&sheet, 3074)->click();
        }
        QVERIFY(spy.cultures.empty());
        QCOMPARE(spy.settings, 0);
        QCOMPARE(app.saves, 0);
        QCOMPARE(GetBool(app, names::kShowBtnViewLogs), true); // nothing written
        app.tarvell::i18n::CCultureAdviseSinkHolder::Unadvise(&spy);
        app.tarvell::settings::CSettingsAdviseSinkHolder::Unadvise(&spy);
    }

    void applyTwiceRaisesNoSecondLanguageChange()
    {
        CFakeApp app;
        CSpySink spy;
        app.tarvell::i18n::CCultureAdviseSinkHolder::Advise(&spy);
        CSettingsDlg sheet(app.host);
        Activate(Find<QComboBox>(&sheet, 2062), 1031);
        Find<QPushButton>(&sheet, 3066)->click();
        Find<QPushButton>(&sheet, 3066)->click();
        QCOMPARE(app.saves, 2);
        QCOMPARE(spy.cultures, std::vector<std::uint32_t>{1031});
        app.tarvell::i18n::CCultureAdviseSinkHolder::Unadvise(&spy);
    }

    void buttonPicturesFollowShowIconOnButton()
    {
        CFakeApp app;
        app.store.SetBool(names::kShowIconOnButton, false);
        CSettingsDlg sheet(app.host);
        QVERIFY(Find<QPushButton>(&sheet, 3072)->icon().isNull());
        QVERIFY(Find<QPushButton>(&sheet, 3074)->icon().isNull());
        Find<QCheckBox>(&sheet, 3106)->click();
        QVERIFY(Find<QPushButton>(&sheet, 3072)->icon().isNull()); // not before Apply
        Find<QPushButton>(&sheet, 3066)->click();
        QVERIFY(!Find<QPushButton>(&sheet, 3072)->icon().isNull());
        QVERIFY(!Find<QPushButton>(&sheet, 3074)->icon().isNull());
    }

    void connectionEnablingRule_data()
    {
        QTest::addColumn<bool>("useSystem");
        QTest::addColumn<bool>("useProxy");
        QTest::addColumn<bool>("proxyBoxEnabled");
        QTest::addColumn<bool>("editsEnabled");
        QTest::newRow("system") << true << false << false << false;
        QTest::newRow("system, proxy") << true << true << false << false;
        QTest::newRow("own, no proxy") << false << false << true << false;
        QTest::newRow("own proxy") << false << true << true << true;
    }
    void connectionEnablingRule()
    {
        QFETCH(bool, useSystem);
        QFETCH(bool, useProxy);
        QFETCH(bool, proxyBoxEnabled);
        QFETCH(bool, editsEnabled);
        CFakeApp app;
        CConnectionSettingsDlg page(app.host);
        // Through the boxes, as the user would.
        if (useProxy) {
            Find<QCheckBox>(&page, 2046)->click(); // enable the proxy box first
            Find<QCheckBox>(&page, 2037)->click();
            if (useSystem)
                Find<QCheckBox>(&page, 2046)->click();
        } else if (!useSystem) {
            Find<QCheckBox>(&page, 2046)->click();
        }
        QCOMPARE(page.m_useSystemSettings, useSystem);
        QCOMPARE(page.m_useProxy, useProxy);
        QCOMPARE(Find<QCheckBox>(&page, 2037)->isEnabled(), proxyBoxEnabled);
        for (int id : {1042, 1044, 1046, 1048})
            QCOMPARE(Find<QLineEdit>(&page, id)->isEnabled(), editsEnabled);
        QVERIFY(Find<QGroupBox>(&page, 1040)->isEnabled());
        // The same from the values.
        CConnectionSettingsDlg other(app.host);
        other.m_useSystemSettings = useSystem;
        other.m_useProxy = useProxy;
        other.UpdateControls();
        QCOMPARE(Find<QCheckBox>(&other, 2037)->isEnabled(), proxyBoxEnabled);
        QCOMPARE(Find<QLineEdit>(&other, 1044)->isEnabled(), editsEnabled);
    }

    void portEdit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << "8080" << 8080;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("plus sign") << "+81" << 81;
        QTest::newRow("letters") << "abc" << 3128;
        QTest::newRow("digits and letters") << "80a" << 3128;
        QTest::newRow("negative") << "-5" << 3128;
        QTest::newRow("sign alone") << "+" << 3128;
        QTest::newRow("above the port range") << "70000" << 3128;
        QTest::newRow("above 32 bits") << "2147483648" << 3128;
        QTest::newRow("empty") << "" << 3128;
        QTest::newRow("blank before") << " 80" << 3128;
    }
    void portEdit()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        CFakeApp app;
        CConnectionSettingsDlg page(app.host);
        page.m_useSystemSettings = false;
        page.m_useProxy = true;
        page.m_port = 3128;
        page.UpdateControls();
        TypeOver(Find<QLineEdit>(&page, 1044), text);
        QCOMPARE(page.m_port, port);
        QCOMPARE(Find<QLineEdit>(&page, 1044)->text(), text); // the text stays as typed
    }

    // No control character reaches server, login or password, however the
    // user brings it: a key whose text holds several characters (as an
    // input method sends), a paste, a drop. The cursor stays among the rest.
    void connectionEditsTakeNoControlCharacter()
    {
        CFakeApp app;
        CConnectionSettingsDlg page(app.host);
        page.m_useSystemSettings = false;
        page.m_useProxy = true;
        page.UpdateControls();
        page.show();
        const std::pair<int, std::wstring*> edits[] = {
            {1042, &page.m_server}, {1046, &page.m_login}, {1048, &page.m_password}};
        for (const auto& [id, value] : edits) {
            auto* edit = Find<QLineEdit>(&page, id);
            edit->setFocus();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("a\x0b" "b\x1b"));
            QApplication::sendEvent(edit, &key);
            QCOMPARE(edit->text(), QStringLiteral("ab"));
            QCOMPARE(*value, std::wstring(L"ab"));

            edit->setCursorPosition(1);
            QGuiApplication::clipboard()->setText(QStringLiteral("\x7f" "c\r\nd\x01"));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(edit->text(), QStringLiteral("acdb"));
            QCOMPARE(edit->cursorPosition(), 3);
            QCOMPARE(*value, std::wstring(L"acdb"));

            edit->insert(QChar(0) + QStringLiteral("e\t"));
            QTest::keyClicks(edit, QStringLiteral("f"));
            QCOMPARE(edit->text(), QStringLiteral("acdefb"));
            QCOMPARE(*value, std::wstring(L"acdefb"));
        }
        // A value the program sets (from the settings file) is shown as it is.
        page.m_login = L"x\x01y";
        page.UpdateControls();
        QCOMPARE(Find<QLineEdit>(&page, 1046)->text(), QStringLiteral("x\x01y"));
        QCOMPARE(page.m_login, std::wstring(L"x\x01y"));
    }

    void systemProxyBoxMasksCredentials_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "http://proxy:3128" << "http://proxy:3128";
        QTest::newRow("user and password") << "http://ann:s3cret@proxy:3128/" << "http://****@proxy:3128/";
        QTest::newRow("no scheme") << "ann:s3cret@proxy:3128" << "****@proxy:3128";
        QTest::newRow("at sign in the password") << "http://ann:p@ss@proxy:3128" << "http://****@proxy:3128";
        QTest::newRow("slash in the password") << "http://ann:pa/ss@proxy:3128" << "http://****@proxy:3128";
        QTest::newRow("socks, no password") << "socks5h://ann@proxy:1080" << "socks5h://****@proxy:1080";
        // A slash may belong to a password: everything before the last "@" goes.
        QTest::newRow("at sign after a slash") << "http://proxy/a@b" << "http://****@b";
        QTest::newRow("no user info") << "proxy:3128" << "proxy:3128";
        QTest::newRow("empty") << "" << "";
    }
    void systemProxyBoxMasksCredentials()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(MaskProxyCredentials(value), shown);
    }

    // The box lists what the request layer reads, in its order, and
    // nothing it ignores.
    void systemSettingsLinkShowsTheEnvironmentWithoutStartingAnything()
    {
        const QList<QPair<const char*, const char*>> environment = {
            {"https_proxy", "http://ann:p@ss@secure.example:3128"},
            {"HTTPS_PROXY", "upper.example:1"},
            {"http_proxy", "http://ann:pa/ss@plain.example:3128"},
            {"HTTP_PROXY", "http://cgi:leak@ignored.example:80"},
            {"all_proxy", "socks5h://bob:hunter2@any.example:1080"},
            {"no_proxy", "localhost"},
        };
        for (const auto& [name, value] : environment)
            qputenv(name, value);
        CFakeApp app;
        CConnectionSettingsDlg page(app.host);
        page.show();
        emit Find<QLabel>(&page, 1067)->linkActivated(QStringLiteral("#"));
        auto* box = page.findChild<QDialog*>(QStringLiteral("systemProxySettings"));
        QVERIFY(box != nullptr);
        const QString shown = box->findChild<QPlainTextEdit*>()->toPlainText();
        const QStringList expected = {
            QStringLiteral("http_proxy = http://****@plain.example:3128"),
            QStringLiteral("https_proxy = http://****@secure.example:3128"),
            QStringLiteral("HTTPS_PROXY = upper.example:1"),
            QStringLiteral("all_proxy = socks5h://****@any.example:1080"),
            QStringLiteral("ALL_PROXY = "),
            QStringLiteral("no_proxy = localhost"),
            QStringLiteral("NO_PROXY = "),
        };
        QCOMPARE(shown.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        for (const char* secret : {"ann", "p@ss", "ss@", "pa/ss", "bob", "hunter2", "HTTP_PROXY", "leak"})
            QVERIFY2(!shown.contains(QLatin1String(secret)), secret);
        QVERIFY(app.opened.empty());
        for (const auto& [name, value] : environment)
            qunsetenv(name);
    }

    // Each variable the box lists is one the request layer acts on alone,
    // and the one it leaves out is not.
    void theListedVariablesAreTheRequestLayers()
    {
        namespace http = tarvell::platform::http;
        auto chosen = [](const char* only, const char* url) {
            return http::detail::ChooseEnvironmentProxy(url, [only](const char* name) {
                return std::string(name) == only ? std::string("proxy.example:3128") : std::string();
            });
        };
        for (const http::TProxyVariable& variable : http::ReadProxyVariables()) {
            const char* name = variable.name;
            if (variable.use != http::EProxyVariableUse::Bypass) {
                const bool used =
                    !chosen(name, "https://h/").proxy.empty() || !chosen(name, "http://h/").proxy.empty();
                QVERIFY2(used, name);
                continue;
            }
            const auto choice = http::detail::ChooseEnvironmentProxy("http://h/", [name](const char* asked) {
                const std::string n(asked);
                return n == "http_proxy" ? std::string("p:1") : n == name ? std::string("h") : std::string();
            });
            QVERIFY2(choice.noProxy == "h", name);
        }
        QVERIFY(chosen("HTTP_PROXY", "http://h/").proxy.empty());
        QVERIFY(chosen("HTTP_PROXY", "https://h/").proxy.empty());
    }

    void advancedSizeEdit()
    {
        CFakeApp app;
        CAdvancedSettingsDlg page(app.host);
        auto* edit = Find<QLineEdit>(&page, 1056);
        edit->setEnabled(true); // shown disabled; the rule still holds for its text
        struct TStep {
            const char* text;
            int size;
        };
        const TStep steps[] = {{"4", 1000},      {"49", 1000},   {"490", 490},          {"", 490},
                               {"+100", 100},    {"-100", 100},  {"12a", 100},          {" 100", 100},
                               {"50000", 50000}, {"50001", 50000}, {"2147483648", 50000}, {"50", 50}};
        for (const TStep& step : steps) {
            TypeOver(edit, QString::fromLatin1(step.text));
            QVERIFY2(page.m_logFileMaxSize == step.size, step.text);
        }
    }

    void reportBugsAndViewLogsAreCoupled()
    {
        CFakeApp app;
        CAdvancedSettingsDlg page(app.host);
        auto* bugs = Find<QCheckBox>(&page, 2049);
        auto* logs = Find<QCheckBox>(&page, 2048);
        QVERIFY(!logs->isEnabled());
        bugs->click();
        QVERIFY(logs->isEnabled());
        QVERIFY(!logs->isChecked());
        logs->click();
        QVERIFY(page.m_showViewLogs);
        bugs->click();
        QVERIFY(!logs->isEnabled());
        QVERIFY(!logs->isChecked());
        QVERIFY(!page.m_showViewLogs);
        bugs->click();
        QVERIFY(logs->isEnabled());
        QVERIFY(!logs->isChecked());
        // A stored "view logs" without "report bugs" is cleared on showing.
        page.m_showReportBugs = false;
        page.m_showViewLogs = true;
        page.UpdateControls();
        QVERIFY(!page.m_showViewLogs);
        for (int id : {2039, 1052, 1056})
            QVERIFY(!Find<QWidget>(&page, id)->isEnabled());
    }

    void advancedLevelsAndLogFile()
    {
        CFakeApp app;
        CAdvancedSettingsDlg page(app.host);
        auto* levels = Find<QComboBox>(&page, 1051);
        QCOMPARE(levels->count(), 7);
        QCOMPARE(levels->itemText(0), QStringLiteral("TRACE"));
        QCOMPARE(levels->itemText(6), QStringLiteral("OFF"));
        page.m_logLevel = 4;
        page.UpdateControls();
        QCOMPARE(levels->currentText(), QStringLiteral("INFORMATION"));
        QCOMPARE(Find<QLineEdit>(&page, 1052)->text(), app.LogFilePath());
        emit Find<QLabel>(&page, 1069)->linkActivated(QStringLiteral("#"));
        QVERIFY(app.opened.empty()); // no file yet
        QFile file(app.LogFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        emit Find<QLabel>(&page, 1069)->linkActivated(QStringLiteral("#"));
        QCOMPARE(app.opened.size(), std::size_t(1));
        QCOMPARE(app.opened[0], QUrl::fromLocalFile(app.LogFilePath()));
    }

    void generalHistoryLinks_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("view") << 1064 << 0 << QStringList{"open history"};
        QTest::newRow("reload") << 1068 << 0 << QStringList{"load history", "main window 604"};
        QTest::newRow("clear, no") << 1062 << int(QMessageBox::No) << QStringList{};
        QTest::newRow("clear, yes") << 1062 << int(QMessageBox::Yes)
                                    << QStringList{"clear history", "save history", "main window 603"};
    }
    void generalHistoryLinks()
    {
        QFETCH(int, link);
        QFETCH(int, answer);
        QFETCH(QStringList, calls);
        CFakeApp app;
        CGeneralSettingsDlg page(app.host);
        page.show();
        if (answer != 0) {
            QTimer::singleShot(0, [answer] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                QCOMPARE(box->text(), QStringLiteral("Are you sure you want to delete history?"));
                box->button(static_cast<QMessageBox::StandardButton>(answer))->click();
            });
        }
        emit Find<QLabel>(&page, link)->linkActivated(QStringLiteral("#"));
        QStringList got;
        for (const auto& c : app.calls)
            got << QString::fromStdString(c);
        QCOMPARE(got, calls);
        QVERIFY(!Find<QLabel>(&page, 1063)->isEnabled());
        QVERIFY(page.m_playSound); // the links change no value
    }

    // "Check for Updates" looks like the disabled texts around it, not like
    // a live link, and a click on it does nothing.
    void updateLinkIsShownDisabledAndInert()
    {
        // In each of the program's looks: no pixel of the live link colour
        // or of enabled text, some of the disabled text colour.
        const QString qtStyle = QApplication::style()->name();
        const QPalette before = QApplication::palette();
        for (int style = 1; style <= 9; ++style) {
            QVERIFY(apputil::ApplyVisualStyle(style));
            CFakeApp app;
            CGeneralSettingsDlg page(app.host);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            auto* link = Find<QLabel>(&page, 1063);
            QVERIFY(!link->isEnabled());
            QVERIFY(!link->isHidden());
            QVERIFY(!link->text().isEmpty());
            const QPalette palette = link->palette();
            const QColor live = palette.color(QPalette::Active, QPalette::Link);
            const QColor enabled = palette.color(QPalette::Active, QPalette::WindowText);
            const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
            const QImage shown = link->grab().toImage();
            int enabledLike = 0;
            int disabledLike = 0;
            auto near = [](QRgb pixel, const QColor& colour) {
                return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
                           std::abs(qBlue(pixel) - colour.blue()) <
                       24;
            };
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    enabledLike += near(shown.pixel(x, y), live) || near(shown.pixel(x, y), enabled) ? 1 : 0;
                    disabledLike += near(shown.pixel(x, y), disabled) ? 1 : 0;
                }
            }
            QVERIFY2(enabledLike == 0, qPrintable(QString::number(style)));
            QVERIFY2(disabledLike > 0, qPrintable(QString::number(style)));
            QSignalSpy activated(link, &QLabel::linkActivated);
            QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
            QCOMPARE(activated.count(), 0);
            QVERIFY(app.calls.empty());
        }
        QApplication::setStyle(qtStyle);
        QApplication::setPalette(before);
    }

    void generalListsAndValues()
    {
        CFakeApp app;
        CGeneralSettingsDlg page(app.host);
        auto* formats = Find<QComboBox>(&page, 1060);
        auto* frames = Find<QComboBox>(&page, 1061);
        QCOMPARE(formats->count(), 9);
        QCOMPARE(formats->itemData(0).toInt(), 1001);
        QVERIFY(!formats->itemIcon(0).isNull());
        QCOMPARE(frames->count(), 15);
        QCOMPARE(frames->itemData(14).toInt(), 701);
        QCOMPARE(formats->currentData().toInt(), 1005);
        QCOMPARE(frames->currentData().toInt(), 200);
        Find<QCheckBox>(&page, 2047)->click();
        QVERIFY(!page.m_showAlert);
        QCOMPARE(app.saves, 0);
        QVERIFY(app.store.GetCount() == 1); // only the language: nothing reaches the store
    }

    void viewLocationsFollowTheLanguageAndKeepTheSelection()
    {
        CFakeApp app;
        CViewSettingsDlg page(app.host);
        auto* locations = Find<QComboBox>(&page, 3070);
        QCOMPARE(locations->itemText(0), QStringLiteral("Tabs are located at the bottom"));
        Activate(locations, 0);
        app.OnCultureChanged(CFakeApp::kTestLanguage, 0);
        QCOMPARE(locations->count(), 2);
        QCOMPARE(locations->itemText(0), QStringLiteral("\u2039100208\u203A"));
        QCOMPARE(locations->currentData().toInt(), 0);
        QCOMPARE(Find<QComboBox>(&page, 2064)->itemText(4), QStringLiteral("Microsoft Visual Studio 2005 Style"));
        QCOMPARE(page.m_tabsLocation, 0);
    }

    void shortcutPageAlwaysHoldsFourRows()
    {
        CFakeApp app;
        CShortkeysSettingsDlg page(app.host);
        auto* list = Find<QTableWidget>(&page, 1219);
        QCOMPARE(list->rowCount(), 4);
        QCOMPARE(list->item(1, 0)->text(), QStringLiteral("CTRL+D"));
        QCOMPARE(list->item(3, 1)->text(), QStringLiteral("Open output directory"));
        app.OnCultureChanged(CFakeApp::kTestLanguage, 0);
        QCOMPARE(list->rowCount(), 4);
        QCOMPARE(list->item(1, 0)->text(), QStringLiteral("CTRL+D"));
        QCOMPARE(list->item(3, 1)->text(), QStringLiteral("\u2039100056\u203A"));
        QCOMPARE(list->horizontalHeaderItem(1)->text(), QStringLiteral("\u2039100051\u203A"));
    }

    void aboutTextsAndLinks()
    {
        CFakeApp app;
        CAboutDlg box(app.host);
        QCOMPARE(Find<QLabel>(&box, 3077)->text(), QStringLiteral("Clipvane, Version 0,8,1,821"));
        QCOMPARE(Find<QLabel>(&box, 3079)->text(), QStringLiteral("Clipvane home page:"));
        QCOMPARE(Find<QLabel>(&box, 3081)->text(), QStringLiteral("Donate to the Clipvane:"));
        emit Find<QLabel>(&box, 3088)->linkActivated(QStringLiteral("#"));
        emit Find<QLabel>(&box, 3087)->linkActivated(QStringLiteral("#"));
        emit Find<QLabel>(&box, 3086)->linkActivated(QStringLiteral("#"));
        QCOMPARE(app.opened.size(), std::size_t(3));
        QCOMPARE(app.opened[0].scheme(), QStringLiteral("https"));
        QCOMPARE(app.opened[1].toString(), QStringLiteral("mailto:support@tarvell.example?subject=Clipvane"));
        QCOMPARE(app.opened[2], CAboutImplDlg::DonatePageUrl());
        QVERIFY(Find<QPushButton>(&box, 1)->isDefault());
    }

    void onlyWebAndMailLinksOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << "http://a.example/" << true;
        QTest::newRow("https") << "HTTPS://a.example/" << true;
        QTest::newRow("mailto") << "mailto:a@b.example" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no scheme") << "a.example" << false;
    }
    void onlyWebAndMailLinksOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QCOMPARE(IsOpenableLink(QUrl(url)), opens);
    }

    void mailSubjectIsEncoded()
    {
        const QUrl url = CAboutImplDlg::SupportMailUrl();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("subject")), QStringLiteral("Clipvane"));
    }

private:
    static void End(CSettingsDlg& sheet, const QString& how)
    {
        if (how == QLatin1String("cancel"))
            Find<QPushButton>(&sheet, 3074)->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(&sheet, Qt::Key_Return);
        else if (how == QLatin1String("close"))
            sheet.close();
        else if (how == QLatin1String("apply")) {
            Find<QPushButton>(&sheet, 3066)->click();
            Find<QPushButton>(&sheet, 3074)->click();
        } else if (how == QLatin1String("ok"))
            Find<QPushButton>(&sheet, 3072)->click();
    }
};

CLIPVANE_QT_TEST(SettingsDlgTest);
#include "settings_dlg_test.moc"
