// The main window's own rules, each driven through the window with fake
// desktop effects: the choice of the file, the output file's name, the
// section split, the proxy record, the progress line and the final states.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include "app/controls/desktop_alert_wnd.h"
#include "app/main/main_messages.h"
#include "app/main/output_file.h"
#include "download/http/http_downloader.h"
#include "localisation/names/setting_names.h"
#include "recognition/dwnld/video_format.h"
#include "tests/app/main/main_test_support.h"
#include "tests/app/support/qt_test_main.h"
#include "tests/support/test_server.h"

using maintest::TextOf;
using tarvell::dwnld::TMediaFile;
namespace names = tarvell::names;

namespace {

// Builds a media entry with only id, format, frame size and address set; everything else, the size
// included, keeps its default, so tests that need a size assign it afterwards.
TMediaFile File(std::uint64_t id, int format, int width, int height, const wchar_t* url = L"http://h/f")
{
    TMediaFile file;
    file.fileId = id;
    file.format = format;
    file.width = width;
    file.height = height;
    file.url = url;
    return file;
}

// Sends one private message through the event queue and blocks up to ten seconds for
// messageHandled. The spy exists before the post, so a handler that runs at once is not missed.
// Any handled message ends the wait, so callers post one message at a time. On a timeout QVERIFY
// returns only from this helper, and the calling test goes on.
void Post(CMainDlg& dlg, std::uint32_t message, std::uintptr_t wParam = 0)
{
    QSignalSpy handled(&dlg, &CMainDlg::messageHandled);
    QCoreApplication::postEvent(&dlg, new mainmsg::CMainWindowMessage(message, wParam, 0));
    QVERIFY(handled.wait(10000));
}

// A file that cannot be opened yields an empty array, so a comparison with expected content fails
// instead of reading from a closed file.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

// Plain QObject test with no fixture: each slot builds its own fake host and environment and a
// fresh window, so no state carries from one slot into the next.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Drives SelectFileToDownload with no window at all: it takes the list, a preferred format and
    // a frame id, and returns an index into the list.
    void automaticChoiceTakesTheNearestCandidate()
    {
        using tarvell::dwnld::kVideoFormatFlv;
        using tarvell::dwnld::kVideoFormatMp4;
        using tarvell::dwnld::kVideoFormatWebm;
        // Two MP4 entries at different sizes plus a WebM twin of the larger one, so the
        // preferred-format case and the nearest-frame case can be told apart.
        const std::vector<TMediaFile> three = {File(1, kVideoFormatMp4, 640, 360), File(2, kVideoFormatMp4, 1280, 720),
                                               File(3, kVideoFormatWebm, 1280, 720)};
        // The WebM entry comes first here, so a result of 0 would expose a fall-back to the list
        // head instead of a real choice among the MP4 entries.
        const std::vector<TMediaFile> webmFirst = {File(1, kVideoFormatWebm, 1280, 720),
                                                   File(2, kVideoFormatMp4, 640, 360),
                                                   File(3, kVideoFormatMp4, 1280, 720)};
        // All three share one size, so only list order can break the tie between the two MP4
        // entries.
        const std::vector<TMediaFile> twins = {File(1, kVideoFormatWebm, 640, 360), File(2, kVideoFormatMp4, 640, 360),
                                               File(3, kVideoFormatMp4, 640, 360)};
        const std::vector<TMediaFile> noMp4 = {File(1, kVideoFormatWebm, 640, 360),
                                               File(2, kVideoFormatFlv, 1280, 720)};
        // format is the preferred one, frame is the id handed to the chooser, and expected is the
        // index it must return.
        struct TCase {
            const char* name;
            const std::vector<TMediaFile>* files;
            int format;
            int frame;
            int expected;
        };
        // With the preferred WebM present, "three" gives index 2; with FLV preferred and absent,
        // the MP4 nearest the frame wins, index 1; in "twins" the first MP4 wins the tie, index 1.
        const TCase cases[] = {
            {"the one file of the preferred format", &three, kVideoFormatWebm, 200, 2},
            {"no FLV: the MP4 nearest to 1366x768", &three, kVideoFormatFlv, 200, 1},
            {"equal distances: the first in list order", &twins, kVideoFormatMp4, 13, 1},
            // Both MP4 areas are far from 7680x4320; the nearest one still
            // wins, never the WebM file that happens to be listed first.
            {"far frame: the nearest candidate, not index 0", &webmFirst, kVideoFormatMp4, 701, 2},
            {"unknown frame id: the first candidate", &webmFirst, kVideoFormatMp4, 9999, 1},
            {"no preferred and no MP4 file: index 0", &noMp4, 1009, 200, 0},
        };
        // The case name is the failure message, so a broken rule is named in the test output.
        for (const TCase& c : cases)
            QVERIFY2(CMainDlg::SelectFileToDownload(*c.files, c.format, c.frame) == c.expected, c.name);
        // A single entry that is neither the preferred format nor MP4 still gives index 0, and so
        // does an empty list. A caller therefore cannot tell "nothing chosen" from "first entry"
        // by the result alone and must check the list.
        QCOMPARE(CMainDlg::SelectFileToDownload({File(1, kVideoFormatFlv, 1, 1)}, kVideoFormatMp4, 200), 0);
        QCOMPARE(CMainDlg::SelectFileToDownload({}, kVideoFormatMp4, 200), 0);
    }

    // Clip.mp4 and Clip_1.mp4 are taken, so both the name search and the exclusive create must
    // land on Clip_2.mp4.
    void outputFilesNeverReuseAName()
    {
        const std::wstring dir = maintest::MakeTestFolder(QStringLiteral("names")).toStdWString();
        const QString clip = QString::fromStdWString(dir) + QStringLiteral("/Clip.mp4");
        // Both taken names hold "keep me", so an overwrite would be visible when the file is read
        // back.
        for (const QString& existing : {clip, QString::fromStdWString(dir) + QStringLiteral("/Clip_1.mp4")}) {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        // FindFreeFileName rewrites the path in place. The later create also lands on Clip_2,
        // which shows the search itself leaves no file behind.
        std::wstring free = clip.toStdWString();
        QVERIFY(mainfile::FindFreeFileName(free));
        QCOMPARE(QString::fromStdWString(free), QString::fromStdWString(dir) + QStringLiteral("/Clip_2.mp4"));
        // Creating at a taken name moves on to the next free one and leaves
        // the files that are there untouched.
        std::wstring created = clip.toStdWString();
        // CreateFileExclusive returns 0 on success and, like the search, writes back the name it
        // actually created.
        QCOMPARE(mainfile::CreateFileExclusive(created), 0u);
        QCOMPARE(QString::fromStdWString(created), QString::fromStdWString(dir) + QStringLiteral("/Clip_2.mp4"));
        QCOMPARE(ReadAll(clip), QByteArray("keep me"));
    }

    // MakeOutputPath joins the folder box's text, the item title and an extension taken from the
    // chosen file's format. It also hands back that file's address and size.
    void outputPathComesFromTitleFormatAndFolderBox()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        const QString folder = maintest::MakeTestFolder(QStringLiteral("output"));
        // The window reads the output folder from this box's edit text, not from settings, so
        // setting the text is enough.
        auto* box = qobject_cast<QComboBox*>(dlg.GetControl(CMainDlg::IDC_OUTPUT_DIR));
        box->setEditText(folder);
        struct TCase {
            const wchar_t* title;
            int format;
            QString expected;
        };
        // A named title keeps its name. An empty title gets a generated video_ name that ends in
        // the format's extension. Format 0 still gets an extension, .mpg.
        const TCase cases[] = {
            {L"Clip", tarvell::dwnld::kVideoFormatMp4, QStringLiteral("Clip.mp4")},
            {L"", tarvell::dwnld::kVideoFormatWebm, QStringLiteral("video_2026_3_7_9-5-3.webm")},
            {L"Odd", 0, QStringLiteral("Odd.mpg")},
        };
        for (const TCase& c : cases) {
            {
                // State is edited under the holder's lock, the same lock the window's worker code
                // takes through StateHolder.
                std::lock_guard g(dlg.StateHolder());
                auto& s = dlg.StateHolder().Value();
                s.item.title = c.title;
                s.files = {File(1, c.format, 640, 360, L"http://media/x")};
                s.files[0].size = 1234;
                s.selectedFile = 0;
            }
            std::wstring url, path;
            std::int64_t size = 0;
            // Every case names a path; the size and the address are copied from the selected entry
            // unchanged.
            QVERIFY(dlg.MakeOutputPath(url, size, path));
            QCOMPARE(QString::fromStdWString(path), folder + QLatin1Char('/') + c.expected);
            QCOMPARE(size, 1234);
            QCOMPARE(QString::fromStdWString(url), QStringLiteral("http://media/x"));
        }
        // A folder box naming a file uses the file's folder.
        const QString inside = folder + QStringLiteral("/some.file");
        // The file must exist so the window can see that the box names a file rather than a
        // folder.
        QFile(inside).open(QIODevice::WriteOnly);
        box->setEditText(inside);
        std::wstring url, path;
        std::int64_t size = 0;
        QVERIFY(dlg.MakeOutputPath(url, size, path));
        // Only the folder prefix is checked here; the name part follows the rules of the cases
        // above.
        QVERIFY(QString::fromStdWString(path).startsWith(folder + QLatin1Char('/')));
        // Without a chosen file there is nothing to name.
        dlg.StateHolder().Lock();
        dlg.StateHolder().Value().selectedFile = -1;
        dlg.StateHolder().Unlock();
        // With selectedFile set to -1 there is no entry to name, so MakeOutputPath reports
        // failure.
        QVERIFY(!dlg.MakeOutputPath(url, size, path));
    }

    // SplitIntoSections reads totalBytes and sectionText from the state and loads ranges into the
    // content downloader. The lambda reads them back as inclusive first and last offsets.
    void sizeIsSplitIntoSectionsWithTheRemainderLast()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        auto* content = dlg.GetContentDownloader();
        QVERIFY(content != nullptr);
        auto split = [&](std::int64_t total, const wchar_t* sectionText) {
            {
                std::lock_guard g(dlg.StateHolder());
                dlg.StateHolder().Value().totalBytes = total;
                dlg.StateHolder().Value().sectionText = sectionText;
            }
            dlg.SplitIntoSections();
            std::vector<std::pair<std::int64_t, std::int64_t>> sections;
            for (std::uint32_t i = 0; i < content->GetSectionCount(); ++i) {
                std::int64_t first = 0, last = 0, written = 0;
                content->GetSection(i, first, last, written);
                sections.emplace_back(first, last);
            }
            return sections;
        };
        // 1000 bytes over 12 sections: 1000/12 = 83 per section, so section 0 is 0..82 and section
        // 1 is 83..165. Section 11 starts at 11*83 = 913 and takes the remainder through 999,
        // which makes it 87 bytes long.
        auto sections = split(1000, L"12");
        QCOMPARE(sections.size(), std::size_t(12));
        QCOMPARE(sections[0], std::make_pair(std::int64_t(0), std::int64_t(82)));
        QCOMPARE(sections[1], std::make_pair(std::int64_t(83), std::int64_t(165)));
        QCOMPARE(sections[11], std::make_pair(std::int64_t(913), std::int64_t(999)));
        // Twelve bytes asked into twelve sections collapse into one section covering 0..11.
        QCOMPARE(split(12, L"12"), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 11}}));
        // An unknown total (0) gives one open-ended section whose last offset is -1.
        QCOMPARE(split(0, L"12"), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, -1}}));

        struct TCount {
            const wchar_t* text;
            std::uint32_t expected;
        };
        // The count parser: empty text and "0" give 1, "999" is capped at 250, blanks around the
        // number are ignored, "3x" keeps its leading digits, and a non-digit first character gives
        // 1.
        for (const TCount& c : {TCount{L"", 1}, TCount{L"999", 250}, TCount{L"0", 1}, TCount{L" 7 ", 7},
                                TCount{L"3x", 3}, TCount{L"x3", 1}}) {
            std::lock_guard g(dlg.StateHolder());
            dlg.StateHolder().Value().sectionText = c.text;
            QCOMPARE(dlg.GetSectionCount(), c.expected);
        }
    }

    // Each case sets up the window's own proxy, with the system settings off, and checks which
    // record GetNetProxy builds and what the log shows.
    void proxyRecordFollowsTheSettings()
    {
        struct TCase {
            const char* name;
            bool useProxy;
            const wchar_t* server;
            std::int32_t port;
            // An expected empty host means the window must build no proxy for that setting.
            std::string host; // empty: no proxy
        };
        // A host is refused when the port falls outside 1..65535, or the server text carries a
        // scheme, user info, a path, a blank or a control character, or the own proxy is switched
        // off.
        const TCase cases[] = {
            {"usable own proxy", true, L"127.0.0.1", 3128, "127.0.0.1"},
            {"port 0", true, L"proxy.local", 0, ""},
            {"port above 65535", true, L"proxy.local", 70000, ""},
            {"negative port", true, L"proxy.local", -1, ""},
            {"host with a scheme", true, L"http://proxy.local", 8080, ""},
            {"login inside the host", true, L"user:pw@proxy.local", 8080, ""},
            {"password with an at sign inside the host", true, L"user:p@w/d@proxy.local", 8080, ""},
            {"host with a path", true, L"proxy.local/x", 8080, ""},
            {"host with a blank", true, L"proxy local", 8080, ""},
            {"host with a control character", true, L"proxy\nlocal", 8080, ""},
            {"own proxy switched off", false, L"proxy.local", 8080, ""},
        };
        for (const TCase& c : cases) {
            maintest::CTestHost host;
            maintest::CTestEnvironment environment;
            auto& settings = host.Settings();
            // System settings are off, so only the own-proxy fields below decide the record.
            settings.SetBool(names::kUseSystemNetSettings, false);
            settings.SetBool(names::kUseNetProxy, c.useProxy);
            settings.SetString(names::kNetProxyServer, c.server);
            settings.SetInt(names::kNetProxyPort, c.port);
            settings.SetString(names::kNetProxyLogin, L"alice");
            settings.SetString(names::kNetProxyPassword, L"secret");
            CMainDlg dlg(host, environment);
            tarvell::web::TNetProxy proxy;
            // Passing true makes the window rebuild the record from the current settings.
            dlg.GetNetProxy(proxy, true);
            QVERIFY2(proxy.host == c.host, c.name);
            if (!c.host.empty()) {
                // A usable host keeps its port and gets the credentials from their own fields.
                QCOMPARE(proxy.port, c.port);
                // Login and password travel apart from the address.
                QVERIFY(proxy.user == L"alice" && proxy.password == L"secret");
            }
            // The password never reaches the log, nor what was typed before
            // the host in the server box.
            const std::wstring server = c.server;
            const std::size_t at = server.rfind(L'@');
            const std::wstring userInfo = at == std::wstring::npos ? L"secret" : server.substr(0, at);
            for (const std::wstring& line : host.log.Lines()) {
                QVERIFY2(line.find(L"secret") == std::wstring::npos, c.name);
                QVERIFY2(line.find(userInfo) == std::wstring::npos, c.name);
            }
            // When user info was typed, the log shows the server with that part masked as ****.
            if (at != std::wstring::npos)
                QVERIFY2(host.log.Contains(L"Server: '****@proxy.local'"), c.name);
        }
        // The system's proxy, when there is one.
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        // The environment's system proxy is used because the window's default settings leave
        // system network settings on.
        environment.systemProxy.host = "10.0.0.1";
        environment.systemProxy.port = 8080;
        CMainDlg dlg(host, environment);
        tarvell::web::TNetProxy proxy;
        dlg.GetNetProxy(proxy, true);
        QCOMPARE(QString::fromStdString(proxy.host), QStringLiteral("10.0.0.1"));
        // Requests that may not rebuild use the record as it stands.
        host.Settings().SetBool(names::kUseSystemNetSettings, false);
        dlg.OnSettingsChanged(0);
        dlg.GetNetProxy(proxy, false);
        QCOMPARE(QString::fromStdString(proxy.host), QStringLiteral("10.0.0.1"));
        dlg.GetNetProxy(proxy, true);
        QVERIFY(proxy.host.empty());
    }

    // The system's proxy as the window reads it from the desktop's
    // environment: an http_proxy of a kind the layer cannot use leaves the
    // https addresses to https_proxy.
    void systemProxyPassesOverAnUnusableVariable()
    {
        // A local proxy server stands in for the https proxy. It answers the CONNECT for
        // origin.invalid:443 with 502, so the download below never needs a real network.
        tarvell::test::TTestServerOptions options;
        options.proxy = true;
        tarvell::test::CTestServer proxy(options);
        QVERIFY(proxy.Start());
        proxy.SetRoute("origin.invalid:443", tarvell::test::TTestRoute::Status(502));
        const std::string secure = "http://" + proxy.GetAuthority();
        // http_proxy names an ftp proxy, which the layer cannot use. The lower-case https_proxy
        // points at the test proxy, and the other variables are cleared so they cannot take over.
        const QList<QPair<const char*, std::string>> environment = {
            {"http_proxy", "ftp://127.0.0.1:1/window"}, {"https_proxy", secure}, {"HTTPS_PROXY", ""},
            {"all_proxy", ""}, {"ALL_PROXY", ""}, {"no_proxy", ""}, {"NO_PROXY", ""},
        };
        // Earlier values are kept so they can be put back. The optional tells an unset variable
        // apart from an empty one, and qunsetenv then restores the unset case exactly.
        QList<QPair<const char*, std::optional<QByteArray>>> saved;
        for (const auto& [name, value] : environment) {
            saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            qputenv(name, QByteArray::fromStdString(value));
        }
        tarvell::web::TNetProxy record;
        {
            maintest::CTestHost host;
            host.Settings().SetBool(names::kUseSystemNetSettings, true);
            // Built without a test environment, the window reads the proxy from the real process
            // environment set above.
            CMainDlg dlg(host);
            dlg.GetNetProxy(record, true);
            QVERIFY(host.log.Contains(L"Default proxy settings will be used"));
        }
        // The record carries type 1 and the test proxy's port, so the ftp address in http_proxy
        // was passed over.
        QCOMPARE(record.type, 1);
        QCOMPARE(record.port, static_cast<std::int32_t>(proxy.GetPort()));
        tarvell::http::CHttpDownloader downloader;
        downloader.SetUrl(L"https://origin.invalid/");
        downloader.SetProxy(record);
        // The download's result is not checked: the 502 ends it, and only the request that reached
        // the proxy matters.
        TResult r = 0;
        downloader.Download(r);
        // The environment is put back before the request checks below, so a failure in those
        // checks leaves the saved variables restored.
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        // Exactly one request, a CONNECT, shows the https address went through https_proxy and
        // nowhere else.
        QCOMPARE(proxy.GetRequestCount(), std::size_t{1});
        QCOMPARE(QString::fromStdString(proxy.GetRequests()[0].method), QStringLiteral("CONNECT"));
    }

    // Each step writes progress fields under the lock, then posts WM_DOWNLOADER_PROGRESS so the
    // window redraws the bar and the status line from them.
    void progressLineAndBar()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        auto* bar = qobject_cast<QProgressBar*>(dlg.GetControl(CMainDlg::IDC_PROGRESS));
        QWidget* status = dlg.GetControl(CMainDlg::IDC_STATUS);
        auto progress = [&](std::int64_t written, std::int64_t total, double speed) {
            {
                std::lock_guard g(dlg.StateHolder());
                dlg.StateHolder().Value().bytesWritten = written;
                dlg.StateHolder().Value().totalBytes = total;
                dlg.StateHolder().Value().averageSpeed = speed;
            }
            Post(dlg, mainmsg::WM_DOWNLOADER_PROGRESS);
        };
        Post(dlg, mainmsg::WM_DOWNLOADER_STARTED);
        // With nothing written and no total, the status shows the plain downloading text.
        progress(0, 0, 0);
        QCOMPARE(TextOf(status), QStringLiteral("Downloading file ..."));
        // Total unknown: 14999999 of a 15000000 range floors to 99. A speed of 0.001 adds no
        // bracketed part to the status.
        progress(14999999, 0, 0.001);
        QCOMPARE(bar->value(), 99);
        QVERIFY(!TextOf(status).contains(QLatin1Char('(')));
        // At 15000000 the range grows to 30000000, so the bar drops to 50 instead of passing 100.
        // A speed of 2.5 adds the bracketed part.
        progress(15000000, 0, 2.5);
        QCOMPARE(bar->value(), 50);
        QCOMPARE(dlg.GetState().progressRange, std::int64_t(30000000));
        QVERIFY(TextOf(status).startsWith(QStringLiteral("Downloaded bytes: ")));
        QVERIFY(TextOf(status).contains(QLatin1Char('(')));
        // More than announced never leaves the bar's range.
        progress(2000, 1000, 0);
        QCOMPARE(bar->value(), 100);
        QVERIFY(TextOf(status).contains(QLatin1Char('/')));
    }

    // ShowFinalState turns state, error and the chosen entry into the status text and colour, the
    // button caption, a sound and an optional alert.
    void finalStatesShowStatusSoundAndAlert()
    {
        struct TCase {
            const char* name;
            int state;
            TResult error;
            bool fileChosen;
            QString status;
            bool red;
            QString caption;
            int successSounds;
            int failureSounds;
            // An alert of "*" means one must exist but its text is not compared.
            QString alert; // empty: none
        };
        const TCase cases[] = {
            {"recognized", CMainDlg::kStateRecognized, 0, true, "URL is recognized successfully", false, "Download", 0,
             0, ""},
            {"stopped recognition with a file", CMainDlg::kStateRecognitionStopped, 0, true,
             "URL is recognized successfully", false, "Download", 0, 0, ""},
            {"nothing recognized", CMainDlg::kStateRecognized, 0, false, "URL not recognized", true, "Recognize URL", 0,
             0, ""},
            {"download stopped", CMainDlg::kStateDownloadStopped, 0, true, "Downloading stopped", true, "Re-download", 0,
             1, "Downloading stopped\n\nVideo: Sample"},
            {"download complete", CMainDlg::kStateDownloadComplete, 0, true, "Download complete", false, "Re-download", 1,
             0, "Download complete\n\nVideo:Sample\nFiles: 3"},
            {"complete with an error", CMainDlg::kStateDownloadComplete, MakeResult(11012, 5), true, "", true,
             "Re-download", 0, 1, "*"},
        };
        for (const TCase& c : cases) {
            maintest::CTestHost host;
            maintest::CTestEnvironment environment;
            CMainDlg dlg(host, environment);
            {
                std::lock_guard g(dlg.StateHolder());
                auto& s = dlg.StateHolder().Value();
                s.state = c.state;
                s.error = c.error;
                s.item.title = L"Sample";
                s.files = {File(1, 1002, 1, 1), File(2, 1002, 1, 1), File(3, 1002, 1, 1)};
                s.selectedFile = c.fileChosen ? 0 : -1;
                // With no entry chosen the list is also emptied, so the status reports that
                // nothing was recognized.
                if (!c.fileChosen)
                    s.files.clear();
            }
            QSignalSpy shown(&dlg, &CMainDlg::finalStateShown);
            dlg.ShowFinalState();
            // Exactly one finalStateShown per call, the signal the end-to-end tests wait on.
            QCOMPARE(shown.count(), 1);
            const QString status = TextOf(dlg.GetControl(CMainDlg::IDC_STATUS));
            // An empty expected status means the text must only mention an error, since its
            // wording depends on the error code.
            if (!c.status.isEmpty())
                QVERIFY2(status == c.status, c.name);
            else
                QVERIFY2(status.contains(QStringLiteral("error")), c.name);
            QVERIFY2((maintest::FirstCharacterColor(dlg.GetControl(CMainDlg::IDC_STATUS)) == QColor(Qt::red)) == c.red,
                     c.name);
            QVERIFY2(TextOf(dlg.GetControl(CMainDlg::IDC_DOWNLOAD)) == c.caption, c.name);
            QVERIFY2(host.successSounds == c.successSounds && host.failureSounds == c.failureSounds, c.name);
            auto* alert = dlg.GetAlertWindow();
            QVERIFY2((alert != nullptr) == !c.alert.isEmpty(), c.name);
            // Text and caption are checked only where the case spells them out.
            if (alert != nullptr && c.alert != QStringLiteral("*")) {
                QVERIFY2(alert->GetText() == c.alert, c.name);
                QCOMPARE(alert->GetCaption(), QStringLiteral("Message"));
            }
        }
    }

    // Probe results for two entries arrive before either update message is handled.
    void everyProbedSizeReachesItsEntry()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        {
            std::lock_guard g(dlg.StateHolder());
            dlg.StateHolder().Value().state = CMainDlg::kStateRecognized;
            dlg.StateHolder().Value().files = {File(1, 1002, 640, 360), File(2, 1005, 640, 360)};
        }
        // WM_URL_PROCESSED fills the files list from the state, one line per entry.
        Post(dlg, mainmsg::WM_URL_PROCESSED);
        auto* list = qobject_cast<QComboBox*>(dlg.GetControl(CMainDlg::IDC_FILES));
        QCOMPARE(list->count(), 2);
        // Both probes end before the window handles the first message.
        QVERIFY(dlg.SetFileSize(1, 5000000));
        QVERIFY(dlg.SetFileSize(2, 7000000));
        QVERIFY(!dlg.SetFileSize(3, 1));
        {
            std::lock_guard g(dlg.StateHolder());
            // sizedFileId already names entry 2, yet the first message still updates entry 1,
            // because the message's own wParam names the entry.
            dlg.StateHolder().Value().sizedFileId = 2;
        }
        Post(dlg, mainmsg::WM_UPDATE_FILE_ENTRY, 1);
        Post(dlg, mainmsg::WM_UPDATE_FILE_ENTRY, 2);
        QVERIFY2(list->itemText(0).contains(QStringLiteral("5MB")), qPrintable(list->itemText(0)));
        QVERIFY2(list->itemText(1).contains(QStringLiteral("7MB")), qPrintable(list->itemText(1)));
        // Size updates change the entry text without moving the selection.
        QCOMPARE(list->currentIndex(), 0);
    }

    // A pasted text the list refuses (a blank line between addresses) is no
    // address to recognise.
    void aRefusedAddressListStartsNoRecognition()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        {
            std::lock_guard g(dlg.StateHolder());
            // A blank line between two addresses makes the list refuse the text.
            dlg.StateHolder().Value().url = L"http://127.0.0.1:1/watch?v=a\n \nhttp://127.0.0.1:1/watch?v=b";
        }
        // The refusal is logged as an invalid URL: recognizedUrl stays empty and no recognizer
        // failure is logged.
        dlg.RunUrlRecognizer(0);
        QVERIFY(host.log.Contains(L"URL recognizer. Invalid URL!"));
        QVERIFY(dlg.GetState().recognizedUrl.empty());
        QVERIFY(!host.log.Contains(L"URL recognizer failed"));
    }

    // The lines the handlers owe the log: each private message's
    // "Message received" line, and a request that no thread can take with
    // its code and the system's text for it.
    void messageAndFireFailureLines()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        // The window logs its own line for a private message it receives.
        Post(dlg, mainmsg::WM_UPDATE_VIDEO_INFO);
        QVERIFY(host.log.Contains(L"Message received: 'Update video info...'"));
        // Closing stops the size thread; a recognition that ends later
        // cannot hand it its work.
        dlg.reject();
        dlg.OnRecognizeEnd(0, 0);
        QVERIFY(host.log.Contains(L"Processor to get file size: 'Fire' failed. Error: 6. The handle is invalid"));
    }

    void messagesLeftAtClosingStartNothing()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        // Both start requests sit in the queue when the window closes.
        QCoreApplication::postEvent(&dlg, new mainmsg::CMainWindowMessage(mainmsg::WM_START_URL_RECOGNIZER, 0, 0));
        QCoreApplication::postEvent(&dlg, new mainmsg::CMainWindowMessage(mainmsg::WM_START_DOWNLOADER, 0, 0));
        dlg.reject();
        // Delivering them after reject must start neither: the state stays none and no download is
        // logged.
        QCoreApplication::sendPostedEvents(&dlg);
        QCOMPARE(dlg.GetState().state, int(CMainDlg::kStateNone));
        QVERIFY(!host.log.Contains(L"Starting file download"));
    }

    // A preparation error set before the downloader's own report must survive that report.
    void preparationErrorOutlivesTheRefusal()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        {
            std::lock_guard g(dlg.StateHolder());
            dlg.StateHolder().Value().state = CMainDlg::kStateDownloadFailed;
            dlg.StateHolder().Value().error = MakeResult(CMainDlg::kModOutputFile, 5);
        }
        // The downloader then reports that the preparation refused.
        dlg.OnError(MakeResult(16018, 0));
        dlg.OnComplete(MakeResult(16018, 0));
        QCOMPARE(dlg.GetState().error, MakeResult(CMainDlg::kModOutputFile, 5));
        QCOMPARE(dlg.GetState().state, int(CMainDlg::kStateDownloadFailed));
        // A download error after a user stop leaves the stop.
        {
            std::lock_guard g(dlg.StateHolder());
            dlg.StateHolder().Value().state = CMainDlg::kStateDownloadStopped;
        }
        // After a user stop, a later error and a clean completion still leave the state as
        // stopped.
        dlg.OnError(MakeResult(16016, 0));
        dlg.OnComplete(0);
        QCOMPARE(dlg.GetState().state, int(CMainDlg::kStateDownloadStopped));
    }

    void soundAndAlertFollowTheirSettings()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        // Both completion effects are switched off before the window reads its settings.
        host.Settings().SetBool(names::kPlaySoundWhenComplete, false);
        host.Settings().SetBool(names::kShowAlertWhenComplete, false);
        CMainDlg dlg(host, environment);
        dlg.StateHolder().Lock();
        dlg.StateHolder().Value().state = CMainDlg::kStateDownloadComplete;
        dlg.StateHolder().Unlock();
        dlg.ShowFinalState();
        QCOMPARE(host.successSounds.load(), 0);
        QVERIFY(dlg.GetAlertWindow() == nullptr);
    }

    void closingKeepsTheWindowSettings()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        // As the loader keeps it: an int.
        host.Settings().SetInt(names::kNumberOfDownloadThreads, 300);
        host.Settings().SetBool(names::kAllowUsersToShutdown, false);
        host.Settings().SetBool(names::kShutdownAfterComplete, true);
        const QString folder = maintest::MakeTestFolder(QStringLiteral("closing"));
        {
            CMainDlg dlg(host, environment);
            auto* spin = dlg.findChild<QSpinBox*>(QString::number(CMainDlg::IDC_SECTIONS_SPIN));
            QCOMPARE(spin->value(), 12);
            auto* shutdown = qobject_cast<QCheckBox*>(dlg.GetControl(CMainDlg::IDC_SHUTDOWN));
            // Users may not shut down, so the box is hidden, but it keeps its stored checked
            // state.
            QVERIFY(shutdown->isHidden());
            QVERIFY(shutdown->isChecked());
            spin->setValue(20);
            qobject_cast<QComboBox*>(dlg.GetControl(CMainDlg::IDC_OUTPUT_DIR))->setEditText(folder);
            // reject saves the spin value, the folder text and the shutdown choice before the
            // window is destroyed at the end of the scope.
            dlg.reject();
        }
        std::uint32_t threads = 0;
        // GetULong returns 0 on success and reads back the 20 the spin box held at closing.
        QCOMPARE(host.Settings().GetULong(names::kNumberOfDownloadThreads, threads), 0u);
        QCOMPARE(threads, 20u);
        std::wstring outputDir;
        host.Settings().GetString(names::kOutputDir, outputDir);
        QCOMPARE(QString::fromStdWString(outputDir), folder);
        bool shutdownAfter = false;
        // The hidden shutdown choice is written back unchanged, still true.
        host.Settings().GetBool(names::kShutdownAfterComplete, shutdownAfter);
        QVERIFY(shutdownAfter);
    }

    void commandsReachOnlyTheirFakes()
    {
        // The fakes record the shell calls instead of running them while this object is alive.
        maintest::CDesktopFakes fakes;
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        CMainDlg dlg(host, environment);
        // Only web addresses go to the browser.
        auto* url = qobject_cast<QComboBox*>(dlg.GetControl(CMainDlg::IDC_URL));
        // A file: address never reaches the browser; only the https address is passed on.
        url->setEditText(QStringLiteral("file:///etc/passwd"));
        dlg.OnOpenUrl();
        url->setEditText(QStringLiteral("https://www.youtube.com/watch?v=abc"));
        dlg.OnOpenUrl();
        QCOMPARE(fakes.shell->urls, QStringList({"https://www.youtube.com/watch?v=abc"}));
        // The folder picker starts in the box's folder only when it exists.
        const QString folder = maintest::MakeTestFolder(QStringLiteral("picker"));
        auto* output = qobject_cast<QComboBox*>(dlg.GetControl(CMainDlg::IDC_OUTPUT_DIR));
        // A folder box naming a missing folder gives the picker no start folder.
        output->setEditText(folder + QStringLiteral("/missing"));
        dlg.OnBrowseOutputDir();
        QVERIFY(fakes.shell->pickStart.isEmpty());
        output->setEditText(folder);
        // The fake picker returns this path, and the window writes it into the folder box.
        fakes.shell->folderToPick = folder + QStringLiteral("/chosen");
        dlg.OnBrowseOutputDir();
        QCOMPARE(fakes.shell->pickStart, folder);
        QCOMPARE(output->currentText(), folder + QStringLiteral("/chosen"));
        dlg.OnOpenOutputDir();
        // "chosen" was never created, so opening it is skipped; the existing folder is then
        // opened.
        QVERIFY(fakes.shell->folders.isEmpty()); // "chosen" does not exist
        output->setEditText(folder);
        dlg.OnOpenOutputDir();
        QCOMPARE(fakes.shell->folders, QStringList({folder}));
        // The problem report goes to the mailer with the system described.
        dlg.OnReportBugs();
        QCOMPARE(environment.mails.size(), std::size_t(1));
        QVERIFY(environment.mails[0].find(L"Clipvane Error|") == 0);
        QVERIFY(environment.mails[0].find(L"OS Version: ") != std::wstring::npos);
        dlg.OnSettings();
        dlg.OnShowLogs();
        QCOMPARE(host.settingsRuns.load(), 1);
        QCOMPARE(host.logShows.load(), 1);
        // The about action is found by its object name "16".
        auto* about = dlg.findChild<QAction*>(QStringLiteral("16"));
        QVERIFY(about != nullptr);
        about->trigger();
        QCOMPARE(host.aboutRuns.load(), 1);
        // Dropping a file puts its folder into the box and the history.
        const QString dropped = folder + QStringLiteral("/dropped.bin");
        QFile(dropped).open(QIODevice::WriteOnly);
        // The dropped file's folder, not the file itself, goes into the folder box.
        dlg.OnFileDropped(0, dropped.toStdWString().c_str());
        QCOMPARE(output->currentText(), folder);
    }

    void viewSettingsShowAndHideButtons()
    {
        maintest::CTestHost host;
        maintest::CTestEnvironment environment;
        // Settings are read in the constructor, so they are set before the window is built.
        host.Settings().SetBool(names::kShowIconOnButton, false);
        host.Settings().SetBool(names::kShowBtnReportBugs, false);
        host.Settings().SetBool(names::kShowBtnViewLogs, true);
        CMainDlg dlg(host, environment);
        // Without icons the buttons show short text captions instead.
        QCOMPARE(TextOf(dlg.GetControl(CMainDlg::IDC_PASTE)), QStringLiteral("P"));
        QCOMPARE(TextOf(dlg.GetControl(CMainDlg::IDC_OPEN_URL)), QStringLiteral("..."));
        QCOMPARE(TextOf(dlg.GetControl(CMainDlg::IDC_OPEN_OUTPUT_DIR)), QStringLiteral("."));
        QVERIFY(dlg.GetControl(CMainDlg::IDC_REPORT_BUGS)->isHidden());
        QVERIFY(dlg.GetControl(CMainDlg::IDC_SHOW_LOGS)->isHidden());
        host.Settings().SetBool(names::kShowBtnReportBugs, true);
        host.Settings().SetBool(names::kShowIconOnButton, true);
        // OnSettingsChanged reapplies the view settings to the open window: the report button
        // shows again, and with icons the paste button's caption is empty.
        dlg.OnSettingsChanged(0);
        QVERIFY(!dlg.GetControl(CMainDlg::IDC_REPORT_BUGS)->isHidden());
        QVERIFY(!dlg.GetControl(CMainDlg::IDC_SHOW_LOGS)->isHidden());
        QCOMPARE(TextOf(dlg.GetControl(CMainDlg::IDC_PASTE)), QString());
    }
};

CLIPVANE_QT_TEST(MainWindowTest);

#include "main_window_test.moc"
