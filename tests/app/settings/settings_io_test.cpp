/*
 * Checks how application settings are loaded from and saved to a registry-export text file under
 * XDG_CONFIG_HOME, and how the proxy password is sealed with a per-user key file. Each test starts
 * from an empty vendor folder (init), fills or writes a CSettingsStore and goes through
 * LoadAppSettings or SaveAppSettings. The helpers read the file back line by line and read each
 * row of kAppSettingRows with the getter for its kind. Loading falls back to a default per setting
 * when a value is out of range or of the wrong type. Saving writes a file only its owner can use
 * and keeps the old file when it fails. The password tests pass one CStoredProxyPassword from save
 * to load, so text that cannot be unsealed is kept as stored.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include "app/settings/proxy_password.h"
#include "app/settings/settings_io.h"
#include "core/settings/settings_store.h"
#include "localisation/names/setting_names.h"
#include "tests/app/support/log_capture.h"
#include "tests/app/support/qt_test_main.h"
#include "tests/support/write_limit.h"

using namespace apputil;
using tarvell::settings::CSettingsStore;

namespace {

// Key path passed to every load and save; the header below names the same key under the
// current-user root, so value lines appended to it are read as this key's values.
const std::wstring kKeyPath = L"SOFTWARE\\TARVELL\\Clipvane";
// First lines of a file the loader accepts; tests append value lines to it, each ending in CRLF
// like the header.
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                       "[HKEY_CURRENT_USER\\SOFTWARE\\TARVELL\\Clipvane]\r\n");

// Root of every path the tests touch; the settings file and the key file both sit under it, so the
// removal in init clears both.
QString ConfigHome()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

QString SettingsFile()
{
    // File the settings are loaded from and saved to.
    return ConfigHome() + QStringLiteral("/TARVELL/Clipvane/settings.reg");
}

QString KeyFile()
{
    // Per-user key that seals the proxy password; the tests below show it is made on the first
    // save of a non-empty password and never for an empty one.
    return ConfigHome() + QStringLiteral("/TARVELL/keys/user.key");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are created first, so a test can plant a file before any save has made them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // QVERIFY and QCOMPARE return only from this helper, so a failed write is recorded but the
    // calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // An absent or unreadable file reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int Mode(const QString& path)
{
    struct stat st {};
    // Permission bits only (st_mode & 0777), e.g. 0600 for a file only its owner can read and
    // write; -1 when stat fails, so a missing file never matches a mode.
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

bool IsSupported(std::uint32_t lcid)
{
    // Predicate the loader uses to accept a stored LanguageId: true only for an lcid found in
    // g_SupportedCultures.
    for (const TCultureInfo& culture : g_SupportedCultures) {
        if (culture.lcid == lcid)
            return true;
    }
    return false;
}

TSettingsLoadContext Context(tarvell::logger::CLoggerBase* logger = nullptr)
{
    // Load context made of the language predicate, the default output folder and an optional
    // logger; "/default/Videos" is why OutputDir defaults to that text in these tests.
    return {IsSupported, L"/default/Videos", logger};
}

// A setting as text, read with the store operation of its row.
QString Value(CSettingsStore& store, const TAppSettingRow& row)
{
    // Each kind is read with its own getter, so a setting held under another store type, or
    // absent, shows as "<missing>" rather than a converted value; bools print as 0 or 1.
    switch (row.kind) {
    case TSettingKind::kULong: {
        std::uint32_t v = 0;
        return store.GetULong(row.name, v) == 0 ? QString::number(v) : QStringLiteral("<missing>");
    }
    case TSettingKind::kInt: {
        std::int32_t v = 0;
        return store.GetInt(row.name, v) == 0 ? QString::number(v) : QStringLiteral("<missing>");
    }
    case TSettingKind::kBool: {
        bool v = false;
        return store.GetBool(row.name, v) == 0 ? QString::number(v ? 1 : 0) : QStringLiteral("<missing>");
    }
    // Every other kind is read as text.
    default: {
        std::wstring v;
        return store.GetString(row.name, v) == 0 ? QString::fromStdWString(v) : QStringLiteral("<missing>");
    }
    }
}

const TAppSettingRow& Row(const QString& name)
{
    for (const TAppSettingRow& row : kAppSettingRows) {
        // Exact, case-sensitive match on the row name.
        if (QString::fromWCharArray(row.name) == name)
            return row;
    }
    // qFatal aborts the whole test run, printing the name.
    qFatal("no setting row %s", qPrintable(name));
}

QString PasswordOf(CSettingsStore& store)
{
    // Read through its row, so an absent value shows as "<missing>" and an empty one as an empty
    // string.
    return Value(store, Row(QStringLiteral("NetProxyPassword")));
}

// The stored value line of a name in the file, without the name.
QString StoredValue(const QString& name)
{
    // The file is read anew on each call, so the result reflects the last save.
    const QString text = QString::fromUtf8(ReadFile(SettingsFile()));
    // For LogLevel the prefix is the quoted name followed by =, and a line such as
    // "LogLevel"=dword:00000004 yields dword:00000004.
    const QString prefix = QLatin1Char('"') + name + QStringLiteral("\"=");
    // Lines are split on CRLF only; the first matching line wins.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    // Same marker as Value uses, so a value never written compares like an absent one.
    return QStringLiteral("<missing>");
}

// Old-form text: Base64 of the UTF-16 big-endian bytes of the text.
QString OldForm(const QString& text)
{
    QByteArray bytes;
    // Each UTF-16 code unit becomes two bytes, high byte first; e.g. "a" is 00 61, which Base64
    // turns into AGE=.
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class SettingsIoTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function, and before each data row, so no test sees another's settings
    // or key file.
    void init() { QDir(ConfigHome() + QStringLiteral("/TARVELL")).removeRecursively(); }

    void defaultsWithoutAFile()
    {
        // The documented default of every setting, in load order.
        const QStringList expected = {
            "LanguageId=1033", "AppVisualStyle=5", "TabVisualStyle=0", "TabsLocation=1", "ShowIconOnButton=1",
            "ShowHintOnButton=1", "PlaySoundWhenComplete=1", "ShowAlertWhenComplete=1",
            "ShowConfirmDialogToStopDownload=1", "AllowUsersToShutdown=0", "ShutdownAfterComplete=0",
            "PreferredVideoFormat=1005", "PreferredVideoFrame=200", "UseSystemNetSettings=1", "UseNetProxy=0",
            "NetProxyServer=", "NetProxyPort=0", "NetProxyLogin=", "NetProxyPassword=", "ShowBtnReportBugs=0",
            "ShowBtnViewLogs=0", "UseLogFile=0", "LogLevel=0", "LogFileMaxSize=1000", "OutputDir=/default/Videos",
            "DownloadFileImmediately=0", "NumberOfDownloadThreads=12", "WordToReplaceFNameReservedSymbol=_"};
        // With no file present, every setting takes its default.
        CSettingsStore store;
        CStoredProxyPassword password;
        LoadAppSettings(store, kKeyPath, Context(), password);
        QStringList actual;
        // Rows are listed in table order, so the comparison also checks the order of
        // kAppSettingRows.
        for (const TAppSettingRow& row : kAppSettingRows)
            actual << QString::fromWCharArray(row.name) + QLatin1Char('=') + Value(store, row);
        QCOMPARE(actual, expected);
        // Exactly one entry per row, 28 in all; the load adds nothing outside the table.
        QCOMPARE(store.GetCount(), std::size_t(28));
        std::wstring unused;
        // No value is held under this other name; the getter answers with a non-zero status.
        QCOMPARE(store.GetString(tarvell::names::kShowConfirmDialog, unused), 318u);
    }

    void unreadableFilesGiveTheDefaults_data()
    {
        // kind selects how the file is spoiled: 0 a folder at the file's path, 1 a valid header
        // followed by 5 MiB of ';', 2 non-text bytes before a value line.
        QTest::addColumn<int>("kind");
        QTest::newRow("folder in place of the file") << 0;
        QTest::newRow("oversized file") << 1;
        QTest::newRow("binary garbage") << 2;
    }

    void unreadableFilesGiveTheDefaults()
    {
        QFETCH(int, kind);
        // mkpath on the file's own path leaves a directory where the loader expects a file.
        if (kind == 0)
            QVERIFY(QDir().mkpath(SettingsFile()));
        else if (kind == 1)
            WriteFile(SettingsFile(), kHeader.toUtf8() + QByteArray(5 * 1024 * 1024, ';'));
        else
            WriteFile(SettingsFile(), QByteArray("\x00\xff\x01[\"LogLevel\"=dword:6\n", 24));
        // In every case the whole file is rejected: even the LogLevel line of case 2, which would
        // give 6, leaves the default 0.
        CSettingsStore store;
        CStoredProxyPassword password;
        LoadAppSettings(store, kKeyPath, Context(), password);
        QCOMPARE(Value(store, Row("LogLevel")), QStringLiteral("0"));
        QCOMPARE(Value(store, Row("OutputDir")), QStringLiteral("/default/Videos"));
    }

    void oneStoredValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("valueName");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // name and valueName are equal in every row made here; only the last row, added directly,
        // writes the value name in other letter case.
        auto row = [](const char* tag, const char* name, const QString& stored, const QString& expected) {
            QTest::newRow(tag) << name << name << stored << expected;
        };
        // dword values are hex: 0x419 is 1049 and 0x41d 1053, both offered; 0x804 (2052) is not
        // offered, so the default 1033 stays, as it does for zero and for text.
        row("language taken", "LanguageId", "dword:00000419", "1049");
        row("language Swedish", "LanguageId", "dword:0000041d", "1053");
        row("language not offered", "LanguageId", "dword:00000804", "1033");
        row("language zero", "LanguageId", "dword:00000000", "1033");
        row("language as text", "LanguageId", "\"1049\"", "1033");
        // AppVisualStyle keeps 1 through 9; 0 and 0xa (10) give the default 5.
        row("style lowest", "AppVisualStyle", "dword:00000001", "1");
        row("style highest", "AppVisualStyle", "dword:00000009", "9");
        row("style zero", "AppVisualStyle", "dword:00000000", "5");
        row("style ten", "AppVisualStyle", "dword:0000000a", "5");
        // TabVisualStyle keeps 4 and 6 (and 5, in roundTripOfEverySetting); 2, 3 and 7 give the
        // default 0.
        row("tab style 4", "TabVisualStyle", "dword:00000004", "4");
        row("tab style 6", "TabVisualStyle", "dword:00000006", "6");
        row("tab style 2", "TabVisualStyle", "dword:00000002", "0");
        row("tab style 3", "TabVisualStyle", "dword:00000003", "0");
        row("tab style 7", "TabVisualStyle", "dword:00000007", "0");
        // TabsLocation keeps 0; 2 gives the default 1.
        row("tabs bottom", "TabsLocation", "dword:00000000", "0");
        row("tabs 2", "TabsLocation", "dword:00000002", "1");
        // Bools: zero is false and any other dword, even 0xffffffff, is true; the text "0" is not
        // a dword and leaves the default.
        row("icon off", "ShowIconOnButton", "dword:00000000", "0");
        row("icon as text", "ShowIconOnButton", "\"0\"", "1");
        row("icon any non-zero", "ShowIconOnButton", "dword:00000007", "1");
        row("hint off", "ShowHintOnButton", "dword:00000000", "0");
        row("sound off", "PlaySoundWhenComplete", "dword:00000000", "0");
        row("alert off", "ShowAlertWhenComplete", "dword:00000000", "0");
        row("confirm off", "ShowConfirmDialogToStopDownload", "dword:00000000", "0");
        row("allow shutdown", "AllowUsersToShutdown", "dword:00000001", "1");
        row("shutdown", "ShutdownAfterComplete", "dword:ffffffff", "1");
        // PreferredVideoFormat keeps 0x3e9 through 0x3f1 (1001 to 1009); 1000 and 1010 give 1005.
        row("format lowest", "PreferredVideoFormat", "dword:000003e9", "1001");
        row("format highest", "PreferredVideoFormat", "dword:000003f1", "1009");
        row("format below", "PreferredVideoFormat", "dword:000003e8", "1005");
        row("format above", "PreferredVideoFormat", "dword:000003f2", "1005");
        // Frames 701 and 10 are taken but 15 gives the default 200, so accepted frames are not one
        // range spanning 10 to 701.
        row("frame 701", "PreferredVideoFrame", "dword:000002bd", "701");
        row("frame 10", "PreferredVideoFrame", "dword:0000000a", "10");
        row("frame 15", "PreferredVideoFrame", "dword:0000000f", "200");
        row("system net off", "UseSystemNetSettings", "dword:00000000", "0");
        row("proxy on", "UseNetProxy", "dword:00000001", "1");
        row("server", "NetProxyServer", "\"proxy.test\"", "proxy.test");
        // In the file, a backslash and a quote are each preceded by a backslash, so the stored
        // text unescapes to a backslash between a and b and a quoted c.
        row("server escaped", "NetProxyServer", "\"a\\\\b \\\"c\\\"\"", "a\\b \"c\"");
        // 0x1f90 is 8080; 0x7ffffffe is kept, while 0x7fffffff and 0xffffffff give 0.
        row("port", "NetProxyPort", "dword:00001f90", "8080");
        row("port highest", "NetProxyPort", "dword:7ffffffe", "2147483646");
        row("port 0x7FFFFFFF", "NetProxyPort", "dword:7fffffff", "0");
        row("port negative", "NetProxyPort", "dword:ffffffff", "0");
        row("login", "NetProxyLogin", "\"user\"", "user");
        row("report bugs", "ShowBtnReportBugs", "dword:00000001", "1");
        row("view logs", "ShowBtnViewLogs", "dword:00000001", "1");
        row("log file", "UseLogFile", "dword:00000001", "1");
        // LogLevel keeps 6; 7 gives 0.
        row("log level 6", "LogLevel", "dword:00000006", "6");
        row("log level 7", "LogLevel", "dword:00000007", "0");
        // LogFileMaxSize keeps 50 through 50000 (0x32 to 0xc350); 49 and 50001 give 1000.
        row("log size 49", "LogFileMaxSize", "dword:00000031", "1000");
        row("log size 50", "LogFileMaxSize", "dword:00000032", "50");
        row("log size 50000", "LogFileMaxSize", "dword:0000c350", "50000");
        row("log size 50001", "LogFileMaxSize", "dword:0000c351", "1000");
        row("output dir", "OutputDir", "\"/home/u/Videos\"", "/home/u/Videos");
        // An empty text is kept as empty, not replaced by the default.
        row("output dir empty", "OutputDir", "\"\"", "");
        // hex(2) and hex(1) hold UTF-16 little-endian bytes, and text ends at the first 00,00
        // unit: 2f,00,61,00,00,00,62,00 gives /a and drops the b.
        row("output dir expandable", "OutputDir", "hex(2):2f,00,76,00,00,00", "/v");
        row("output dir inner null", "OutputDir", "hex(1):2f,00,61,00,00,00,62,00,00,00", "/a");
        // A dword under a text setting is turned into text, here one character; hex(1) with no
        // bytes gives the default.
        row("output dir as number", "OutputDir", "dword:00000041", "A");
        row("output dir no data", "OutputDir", "hex(1):", "/default/Videos");
        row("immediately", "DownloadFileImmediately", "dword:00000001", "1");
        // Threads keep 1 through 250 (0xfa); 0 and 251 give 12, as does a dword given as hex(4)
        // with two or five bytes, or as plain binary.
        row("threads 1", "NumberOfDownloadThreads", "dword:00000001", "1");
        row("threads 250", "NumberOfDownloadThreads", "dword:000000fa", "250");
        row("threads 0", "NumberOfDownloadThreads", "dword:00000000", "12");
        row("threads 251", "NumberOfDownloadThreads", "dword:000000fb", "12");
        row("threads short dword", "NumberOfDownloadThreads", "hex(4):05,00", "12");
        row("threads long dword", "NumberOfDownloadThreads", "hex(4):05,00,00,00,00", "12");
        row("threads as binary", "NumberOfDownloadThreads", "hex:05,00,00,00", "12");
        // The stored value is never applied; the default _ stays.
        row("replacement never read", "WordToReplaceFNameReservedSymbol", "\"-\"", "_");
        // Value names in the file match regardless of letter case.
        QTest::newRow("name in other letter case") << "LogLevel" << "LOGLEVEL" << "dword:00000003" << "3";
    }

    void oneStoredValue()
    {
        QFETCH(QString, name);
        QFETCH(QString, valueName);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // Baseline loaded with no file present; every row not under test must load exactly as
        // here.
        CSettingsStore baseline;
        CStoredProxyPassword password;
        LoadAppSettings(baseline, kKeyPath, Context(), password);

        // The file holds the header and one value line, e.g. "LanguageId"=dword:00000419 followed
        // by CRLF.
        WriteFile(SettingsFile(), (kHeader + QLatin1Char('"') + valueName + QStringLiteral("\"=") + stored +
                                   QStringLiteral("\r\n"))
                                      .toUtf8());
        CSettingsStore store;
        LoadAppSettings(store, kKeyPath, Context(), password);
        QCOMPARE(Value(store, Row(name)), expected);
        // A stored value must not change any other setting.
        for (const TAppSettingRow& other : kAppSettingRows) {
            if (QString::fromWCharArray(other.name) != name)
                QCOMPARE(Value(store, other), Value(baseline, other));
        }
    }

    void roundTripOfEverySetting()
    {
        // A value other than the default for each row.
        CSettingsStore store;
        // A non-default value for each row; LanguageId is held as ULong and the other numbers as
        // Int, and the texts carry quotes, backslash, tab and characters outside Latin-1 to
        // exercise escaping and UTF-8.
        store.SetULong(L"LanguageId", 1049);
        store.SetInt(L"AppVisualStyle", 8);
        store.SetInt(L"TabVisualStyle", 5);
        store.SetInt(L"TabsLocation", 0);
        store.SetInt(L"PreferredVideoFormat", 1002);
        store.SetInt(L"PreferredVideoFrame", 501);
        store.SetInt(L"NetProxyPort", 3128);
        store.SetInt(L"LogLevel", 4);
        store.SetInt(L"LogFileMaxSize", 2000);
        store.SetInt(L"NumberOfDownloadThreads", 250);
        store.SetString(L"NetProxyServer", L"proxy \"q\" \\ \u00e9");
        store.SetString(L"NetProxyLogin", L"user\tname");
        store.SetString(L"NetProxyPassword", L"p\u00e4ss \U0001F511");
        store.SetString(L"OutputDir", L"/media/\u4e2d/Videos");
        store.SetString(L"WordToReplaceFNameReservedSymbol", L"_");
        for (const TAppSettingRow& row : kAppSettingRows) {
            // Each bool is set to the opposite of its default, e.g. UseNetProxy, default 0,
            // becomes true.
            if (row.kind == TSettingKind::kBool)
                store.SetBool(row.name, row.defaultNumber == 0);
        }
        CStoredProxyPassword password;
        // Status 0 is success; the new file must have mode 0600.
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        QCOMPARE(Mode(SettingsFile()), 0600);

        // Numbers are written as eight lowercase hex digits (1049 as 00000419), texts quoted in
        // UTF-8.
        QCOMPARE(StoredValue("LogLevel"), QStringLiteral("dword:00000004"));
        QCOMPARE(StoredValue("UseNetProxy"), QStringLiteral("dword:00000001"));
        QCOMPARE(StoredValue("LanguageId"), QStringLiteral("dword:00000419"));
        QCOMPARE(StoredValue("OutputDir"), QString::fromUtf8("\"/media/\xe4\xb8\xad/Videos\""));

        CSettingsStore loaded;
        LoadAppSettings(loaded, kKeyPath, Context(), password);
        // Every row, bools included, comes back as it was set.
        for (const TAppSettingRow& row : kAppSettingRows)
            QCOMPARE(Value(loaded, row), Value(store, row));
    }

    // Writes after loading take the kind the loader gave each setting; a
    // write that cannot be taken leaves the store alone and says so.
    void writesTakeTheLoadersKinds()
    {
        CSettingsStore store;
        CStoredProxyPassword password;
        LoadAppSettings(store, kKeyPath, Context(), password);
        clipvane::qttest::CLogCapture capture;
        // After loading, each write succeeds against the kind the loader gave the setting: Int for
        // the thread count, ULong for the language.
        QCOMPARE(WriteAppNumber(store, L"NumberOfDownloadThreads", 20, capture.Logger()), 0u);
        QCOMPARE(WriteAppNumber(store, L"LanguageId", 1031, capture.Logger()), 0u);
        // A number written to a bool setting is taken as true when non-zero.
        QCOMPARE(WriteAppNumber(store, L"UseNetProxy", 5, capture.Logger()), 0u);
        QCOMPARE(WriteAppBool(store, L"ShutdownAfterComplete", true, capture.Logger()), 0u);
        QCOMPARE(WriteAppText(store, L"OutputDir", L"/v", capture.Logger()), 0u);
        // None of the accepted writes logs a warning.
        QCOMPARE(capture.Count(tarvell::logger::LogLevelWarning), 0);
        std::int32_t sections = 0;
        QCOMPARE(store.GetInt(L"NumberOfDownloadThreads", sections), 0u);
        QCOMPARE(sections, 20);
        bool proxy = false;
        store.GetBool(L"UseNetProxy", proxy);
        QVERIFY(proxy);

        // Held as text, a number cannot be taken.
        CSettingsStore other;
        // LogLevel is held as text in this second store, so a numeric write is refused by the
        // store rather than by the kind check.
        other.SetString(L"LogLevel", L"x");
        const struct {
            const char* what;
            std::function<std::uint32_t(tarvell::logger::CLoggerBase*)> write;
            const wchar_t* name;
        } kRefused[] = {
            {"text for a number", [&](auto* l) { return WriteAppText(store, L"LogFileMaxSize", L"7", l); }, L"LogFileMaxSize"},
            {"number for a text", [&](auto* l) { return WriteAppNumber(store, L"OutputDir", 5, l); }, L"OutputDir"},
            {"bool for an int", [&](auto* l) { return WriteAppBool(store, L"TabsLocation", true, l); }, L"TabsLocation"},
            {"no such setting", [&](auto* l) { return WriteAppNumber(store, L"NoSuchSetting", 1, l); }, L"NoSuchSetting"},
            {"refused by the store", [&](auto* l) { return WriteAppNumber(other, L"LogLevel", 3, l); }, L"LogLevel"},
        };
        // Each refused write returns non-zero and logs exactly one warning that names the setting.
        for (const auto& c : kRefused) {
            clipvane::qttest::CLogCapture refused;
            QVERIFY2(c.write(refused.Logger()) != 0, c.what);
            QVERIFY2(refused.Count(tarvell::logger::LogLevelWarning) == 1, c.what);
            QVERIFY2(refused.Contains(c.name), c.what);
        }
        // The refused writes left the store unchanged: LogFileMaxSize keeps its default 1000,
        // TabsLocation keeps 1, OutputDir the /v written above, and no NoSuchSetting entry was
        // made.
        std::int32_t maxSize = 0, location = -1;
        store.GetInt(L"LogFileMaxSize", maxSize);
        store.GetInt(L"TabsLocation", location);
        std::wstring folder, level;
        store.GetString(L"OutputDir", folder);
        other.GetString(L"LogLevel", level);
        QCOMPARE(maxSize, 1000);
        QCOMPARE(location, 1);
        QCOMPARE(folder, std::wstring(L"/v"));
        QCOMPARE(level, std::wstring(L"x"));
        std::wstring none;
        QVERIFY(store.GetString(L"NoSuchSetting", none) != 0);
    }

    void savedValuesKeepTheirStoreTypes()
    {
        // A setting that is not one of the rows still reaches the file by
        // its type; doubles and 64-bit numbers are not written.
        CSettingsStore store;
        // -2 is written as its 32-bit two's complement, fffffffe.
        store.SetInt(L"Negative", -2);
        store.SetDouble(L"Ratio", 0.5);
        store.SetULongLong(L"Big", 1);
        CStoredProxyPassword password;
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        QCOMPARE(StoredValue("Negative"), QStringLiteral("dword:fffffffe"));
        QCOMPARE(StoredValue("Ratio"), QStringLiteral("<missing>"));
        QCOMPARE(StoredValue("Big"), QStringLiteral("<missing>"));
    }

    void otherValuesOfTheKeyStayAndTheReplacementIsRewritten()
    {
        // ShowConfirmDialog is not one of the rows; the replacement symbol is a row whose stored
        // value the loader never reads.
        WriteFile(SettingsFile(), (kHeader + "\"ShowConfirmDialog\"=dword:00000001\r\n"
                                             "\"WordToReplaceFNameReservedSymbol\"=\"-\"\r\n")
                                      .toUtf8());
        CSettingsStore store;
        CStoredProxyPassword password;
        LoadAppSettings(store, kKeyPath, Context(), password);
        // The save keeps the unknown value from the file and writes the replacement row's default
        // "_" over the stored "-".
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        QCOMPARE(StoredValue("ShowConfirmDialog"), QStringLiteral("dword:00000001"));
        QCOMPARE(StoredValue("WordToReplaceFNameReservedSymbol"), QStringLiteral("\"_\""));
    }

    void aFailedSaveKeepsTheOldFileAndWarns()
    {
        CSettingsStore store;
        CStoredProxyPassword password;
        LoadAppSettings(store, kKeyPath, Context(), password);
        // A first save makes the file whose bytes must survive the failed save.
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        const QByteArray before = ReadFile(SettingsFile());
        store.SetInt(L"LogLevel", 6);

        clipvane::qttest::CLogCapture log;
        {
            clipvane::test::CWriteLimit limit(100);
            // IsActive must hold, or the save below would not be made to fail.
            QVERIFY(limit.IsActive());
            QVERIFY(SaveAppSettings(store, kKeyPath, password, log.Logger()) != 0);
        }
        // The old content is intact and no other file is left beside it.
        QCOMPARE(ReadFile(SettingsFile()), before);
        QCOMPARE(QDir(QFileInfo(SettingsFile()).path()).entryList(QDir::Files), QStringList{"settings.reg"});
        // The failure is reported by exactly one warning.
        QCOMPARE(log.Count(tarvell::logger::LogLevelWarning), 1);
    }

    void aFolderThatCannotBeMadeWarns()
    {
        // A file where the settings folder should be.
        WriteFile(ConfigHome() + QStringLiteral("/TARVELL/Clipvane"), "x");
        CSettingsStore store;
        store.SetInt(L"LogLevel", 1);
        CStoredProxyPassword password;
        clipvane::qttest::CLogCapture log;
        // The folder cannot be created over an existing file, so the save fails with one warning
        // and that file keeps its content.
        QVERIFY(SaveAppSettings(store, kKeyPath, password, log.Logger()) != 0);
        QCOMPARE(log.Count(tarvell::logger::LogLevelWarning), 1);
        QCOMPARE(ReadFile(ConfigHome() + QStringLiteral("/TARVELL/Clipvane")), QByteArray("x"));
    }

    void passwordRoundTripNeverInClear()
    {
        // A non-ASCII secret, so both the sealed value and the old-form check cover characters
        // above ASCII.
        const std::wstring secret = L"S3cr\u00eat pass";
        CSettingsStore store;
        store.SetString(L"NetProxyPassword", secret);
        CStoredProxyPassword password;
        clipvane::qttest::CLogCapture log;
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, log.Logger()), 0u);

        const QByteArray file = ReadFile(SettingsFile());
        const QString stored = StoredValue("NetProxyPassword");
        // A sealed value is quoted text starting with !sealed1:, and the file must contain neither
        // the plain text nor the first eight Base64 characters of its old form.
        QVERIFY2(stored.startsWith(QStringLiteral("\"!sealed1:")), qPrintable(stored));
        QVERIFY(!file.contains("S3cr"));
        QVERIFY(!file.contains(OldForm(QString::fromStdWString(secret)).left(8).toLatin1()));

        CSettingsStore loaded;
        // Loading with the same key unseals it; GetKept is empty because nothing had to be kept as
        // stored.
        LoadAppSettings(loaded, kKeyPath, Context(log.Logger()), password);
        QCOMPARE(PasswordOf(loaded), QString::fromStdWString(secret));
        QVERIFY(password.GetKept().empty());
        QVERIFY(!log.Contains(L"S3cr"));
        // The quote and the nine-character !sealed1: prefix fill indexes 0 to 9, so mid(10, 20) is
        // a slice of the sealed text itself, which the log must not show either.
        QVERIFY(!log.Contains(stored.mid(10, 20).toStdWString()));

        // Key file private.
        QCOMPARE(Mode(KeyFile()), 0600);
    }

    void emptyPasswordIsStoredEmpty()
    {
        CSettingsStore store;
        store.SetString(L"NetProxyPassword", L"");
        CStoredProxyPassword password;
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        // An empty password is written as an empty quoted string, without sealing.
        QCOMPARE(StoredValue("NetProxyPassword"), QStringLiteral("\"\""));
        QVERIFY(!QFile::exists(KeyFile())); // nothing to protect, no key made
    }

    void oldForm_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // QZF is the short code passed to DecodeOldProxyPassword; a leading QZF is dropped,
        // matched in capital letters only, and text shorter than the code is returned as is.
        QTest::newRow("with short code") << OldForm("QZFsecret") << "secret";
        QTest::newRow("without short code") << OldForm("secret") << "secret";
        QTest::newRow("short code only") << OldForm("QZF") << "";
        QTest::newRow("short code in small letters") << OldForm("qzfpw") << "qzfpw";
        QTest::newRow("shorter than the code") << OldForm("QZ") << "QZ";
        QTest::newRow("non-ASCII") << OldForm(QString::fromUtf8("QZF\xc3\xa9\xe4\xb8\xad")) << QString::fromUtf8("\xc3\xa9\xe4\xb8\xad");
        // "AFEA" gives 00 51 00; the final "UA" one byte, 50: "QP".
        QTest::newRow("final group of two") << "AFEAUA" << "QP";
        QTest::newRow("final group of two padded") << "AFEAUA==" << "QP";
        // "QZFa" in eight bytes: the final "AGE" gives two; the code is cut.
        QTest::newRow("final group of three") << "AFEAWgBGAGE" << "a";
        // An odd trailing byte is dropped: AGEA decodes to 00 61 00, giving a.
        QTest::newRow("odd byte dropped") << "AGEA" << "a";
        // AGEA and Yg give 00 61 00 62, that is ab; the lone B carries too few bits for a byte and
        // is ignored.
        QTest::newRow("lone final character") << "AGEAYg" + QString("B") << "ab";
        // Decoding stops at the first = or other non-Base64 character, keeping what was decoded
        // before it.
        QTest::newRow("stops at =") << "AGEA=YgBj" << "a";
        QTest::newRow("stops at other character") << "AGEAYg.BjAGQ" << "ab";
        // A character above 255 empties the whole result, while a Latin-1 character (0xE9) only
        // ends decoding.
        QTest::newRow("character above 255") << OldForm("QZFpw") + QChar(0x100) << "";
        QTest::newRow("Latin-1 character stops") << "AGEA" + QString(QChar(0xE9)) + "YgBj" << "a";
        QTest::newRow("empty") << "" << "";
    }

    void oldForm()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdWString(DecodeOldProxyPassword(stored.toStdWString(), L"QZF")), expected);
    }

    void oldFormIsReadAndRewrittenProtected()
    {
        // The file holds the old form of QZFold pw; loading drops the code and gives old pw.
        WriteFile(SettingsFile(), (kHeader + "\"NetProxyPassword\"=\"" + OldForm("QZFold pw") + "\"\r\n").toUtf8());
        CSettingsStore store;
        CStoredProxyPassword password;
        LoadAppSettings(store, kKeyPath, Context(), password);
        QCOMPARE(PasswordOf(store), QStringLiteral("old pw"));
        // Saving seals it; the old form is not written back.
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        QVERIFY(StoredValue("NetProxyPassword").startsWith(QStringLiteral("\"!sealed1:")));
        CSettingsStore again;
        // The same CStoredProxyPassword and key unseal it again.
        LoadAppSettings(again, kKeyPath, Context(), password);
        QCOMPARE(PasswordOf(again), QStringLiteral("old pw"));
    }

    void aPasswordOfAnotherKeyIsKeptAsStored()
    {
        CSettingsStore store;
        store.SetString(L"NetProxyPassword", L"first");
        CStoredProxyPassword password;
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        const QString stored = StoredValue("NetProxyPassword");

        // Another user's key (as after copying the settings to another HOME).
        QFile::remove(KeyFile());
        std::wstring other;
        QVERIFY(EncodeProxyPassword(L"makes a new key", other));

        clipvane::qttest::CLogCapture log;
        CSettingsStore loaded;
        LoadAppSettings(loaded, kKeyPath, Context(log.Logger()), password);
        // Unsealing fails: the store gets an empty password, the sealed text without its
        // surrounding quotes is kept in password, and one warning is logged.
        QCOMPARE(PasswordOf(loaded), QString());
        QCOMPARE(QString::fromStdWString(password.GetKept()), stored.mid(1, stored.size() - 2));
        QCOMPARE(log.Count(tarvell::logger::LogLevelWarning), 1);

        // Saved again untouched: the stored text stays as it was.
        QCOMPARE(SaveAppSettings(loaded, kKeyPath, password, nullptr), 0u);
        // With the store's password still empty, the save writes the kept text back unchanged
        // instead of an empty value.
        QCOMPARE(StoredValue("NetProxyPassword"), stored);

        // A password the user enters replaces it.
        loaded.SetString(L"NetProxyPassword", L"second");
        QCOMPARE(SaveAppSettings(loaded, kKeyPath, password, nullptr), 0u);
        // A non-empty password in the store replaces the kept text and is sealed with the new key.
        QVERIFY(StoredValue("NetProxyPassword") != stored);
        CSettingsStore again;
        LoadAppSettings(again, kKeyPath, Context(), password);
        QCOMPARE(PasswordOf(again), QStringLiteral("second"));
    }

    void protectionThatFailsKeepsTheOldStoredValue()
    {
        CSettingsStore store;
        store.SetString(L"NetProxyPassword", L"first");
        CStoredProxyPassword password;
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        const QString stored = StoredValue("NetProxyPassword");

        // The key file's content cannot be used as a key.
        WriteFile(KeyFile(), "not a key"); // unusable: protection fails
        store.SetString(L"NetProxyPassword", L"changed");
        store.SetInt(L"LogLevel", 3);
        clipvane::qttest::CLogCapture log;
        // The save still succeeds: LogLevel is written, the password line keeps the previous
        // sealed text, the new password appears nowhere, one warning is logged and the key file is
        // left as it was.
        QCOMPARE(SaveAppSettings(store, kKeyPath, password, log.Logger()), 0u);
        QCOMPARE(StoredValue("NetProxyPassword"), stored);
        QCOMPARE(StoredValue("LogLevel"), QStringLiteral("dword:00000003"));
        QVERIFY(!ReadFile(SettingsFile()).contains("changed"));
        QCOMPARE(log.Count(tarvell::logger::LogLevelWarning), 1);
        QVERIFY(!log.Contains(L"changed"));
        QCOMPARE(ReadFile(KeyFile()), QByteArray("not a key"));
    }

    void readersDuringASaveSeeThePlainPassword()
    {
        CSettingsStore store;
        store.SetString(L"NetProxyPassword", L"plain");
        CStoredProxyPassword password;
        // done stops the reader, wrong counts reads that saw anything but plain, reads counts all
        // reads.
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        std::atomic<int> reads{0};
        // Reads race with the saves below; sealing during a save must never put sealed text into
        // the store itself.
        std::thread reader([&] {
            while (!done.load()) {
                std::wstring value;
                store.GetString(L"NetProxyPassword", value);
                if (value != L"plain")
                    wrong.fetch_add(1);
                reads.fetch_add(1);
            }
        });
        // Twenty saves widen the window in which a read can overlap one.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(SaveAppSettings(store, kKeyPath, password, nullptr), 0u);
        // The reader must have run at least once while we were saving or
        // right after; wait for that read rather than for time.
        QTRY_VERIFY(reads.load() > 0);
        done.store(true);
        reader.join();
        QCOMPARE(wrong.load(), 0);
    }

    void registryPaths()
    {
        // The vendor path ends with a backslash, ready for a product segment.
        QCOMPARE(QString::fromStdWString(GetVendorRegistryPath()), QStringLiteral("SOFTWARE\\TARVELL\\"));
        // 5002 yields the product path; 1 yields none, so the path is empty.
        QCOMPARE(QString::fromStdWString(GetProductRegistryPath(5002)), QStringLiteral("SOFTWARE\\TARVELL\\Clipvane"));
        QCOMPARE(QString::fromStdWString(GetProductRegistryPath(1)), QString());
        // The first argument adds a segment for 5001 only; 0 and 7 give the plain product path,
        // and an unknown product empties the result even with 0.
        QCOMPARE(QString::fromStdWString(GetRegistryKeyPath(0, 5002)), QStringLiteral("SOFTWARE\\TARVELL\\Clipvane"));
        QCOMPARE(QString::fromStdWString(GetRegistryKeyPath(5001, 5002)),
                 QStringLiteral("SOFTWARE\\TARVELL\\TarvellProduct5001\\Clipvane"));
        QCOMPARE(QString::fromStdWString(GetRegistryKeyPath(7, 5002)), QStringLiteral("SOFTWARE\\TARVELL\\Clipvane"));
        QCOMPARE(QString::fromStdWString(GetRegistryKeyPath(0, 7)), QString());
    }
};

CLIPVANE_QT_TEST(SettingsIoTest);

#include "settings_io_test.moc"
