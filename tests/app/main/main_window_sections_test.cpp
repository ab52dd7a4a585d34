// Downloads that start before the file's size is known, through the main
// window and the simulated video site: the window learns the size as the
// download prepares and still uses every section; when the size stays
// unknown the one section survives a dropped connection. Every wait is for a
// signal, a request or a state of the window; nothing waits for time to pass.
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/util/text_utils.h"
#include "localisation/names/setting_names.h"
#include "tests/app/main/main_test_support.h"
#include "tests/app/support/qt_test_main.h"
#include "tests/support/video_site.h"

using tarvell::test::CTestGate;
using tarvell::test::CTestVideoSite;
using tarvell::test::TSiteVideo;
using tarvell::test::TSiteVideoFile;
using tarvell::test::TTestRecordedRequest;
using tarvell::test::TTestRoute;
namespace names = tarvell::names;

namespace {

constexpr const char* kVideo = "clipvane001";
constexpr const char* kItag = "22";              // the file the window picks
constexpr std::uint64_t kFileSize = 3000000 + 7; // not a multiple of the section count
constexpr int kSections = 4;
constexpr int kWait = 60000; // generous: CI machines are loaded

TSiteVideoFile Generated(const std::string& itag, std::uint64_t size, const std::string& type)
{
    TSiteVideoFile f;
    f.itag = itag;
    f.size = size;
    f.contentType = type;
    return f;
}

// The file's GET requests as the site saw them, in order.
std::vector<TTestRecordedRequest> FileGets(const CTestVideoSite& site)
{
    std::vector<TTestRecordedRequest> out;
    const std::string path = "/files/" + std::string(kVideo) + "/" + kItag;
    for (const auto& request : site.GetRequests())
        if (request.method == "GET" && request.path.rfind(path, 0) == 0 && request.HasHeader("Range"))
            out.push_back(request);
    return out;
}

} // namespace

class MainWindowSectionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CTestVideoSite> m_site;
    std::unique_ptr<maintest::CDesktopFakes> m_fakes;
    std::unique_ptr<maintest::CTestHost> m_host;
    std::unique_ptr<maintest::CTestEnvironment> m_environment;
    std::unique_ptr<CMainDlg> m_dlg;
    std::shared_ptr<CTestGate> m_gate = std::make_shared<CTestGate>();

    QWidget* Control(int id) { return m_dlg->GetControl(id); }

    // Shows the window and recognises the video.
    void Recognize()
    {
        m_dlg = std::make_unique<CMainDlg>(*m_host, *m_environment);
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        m_fakes->clipboard->SetText(tarvell::util::Utf8ToWide(CTestVideoSite::WatchUrl(kVideo)));
        QTest::mouseClick(Control(CMainDlg::IDC_PASTE), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toInt() == CMainDlg::kStateRecognized,
                                 kWait);
        QCOMPARE(m_dlg->GetState().selectedFile, 0);
    }

    // Presses Download while the chosen file's size is still unknown and
    // waits for the final state.
    void DownloadWithoutSize(int state)
    {
        QCOMPARE(m_dlg->GetState().files[0].size, std::int64_t(0));
        m_site->ClearRequests();
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        auto* button = qobject_cast<QPushButton*>(Control(CMainDlg::IDC_DOWNLOAD));
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kWait);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toInt() != CMainDlg::kStateRecognized,
                                 kWait);
        QCOMPARE(shown.last().at(0).toInt(), state);
    }

    void VerifyFileIsWhole()
    {
        QFile f(QString::fromStdWString(m_dlg->GetState().outputPath));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(static_cast<std::uint64_t>(bytes.size()), kFileSize);
        QCOMPARE(CTestVideoSite::Sha256Hex(std::string_view(bytes.constData(), bytes.size())),
                 CTestVideoSite::Sha256Hex(m_site->GetFileBytes(kVideo, kItag)));
    }

private slots:
    void init()
    {
        m_site = std::make_unique<CTestVideoSite>();
        QVERIFY(m_site->Start());
        QVERIFY(m_site->AddVideo(TSiteVideo{kVideo, "answer_clipvane001.txt", "watch_clipvane001.html", "",
                                            {Generated(kItag, kFileSize, "video/mp4"),
                                             Generated("43", 5000, "video/webm")}}));
        m_fakes = std::make_unique<maintest::CDesktopFakes>();
        m_host = std::make_unique<maintest::CTestHost>();
        m_environment = std::make_unique<maintest::CTestEnvironment>();
        auto& s = m_host->Settings();
        s.SetBool(names::kUseSystemNetSettings, false);
        s.SetBool(names::kUseNetProxy, true);
        s.SetString(names::kNetProxyServer, tarvell::util::Utf8ToWide(m_site->GetProxyHost()));
        s.SetInt(names::kNetProxyPort, m_site->GetProxyPort());
        s.SetString(names::kOutputDir, maintest::MakeTestFolder(QStringLiteral("videos")).toStdWString());
        s.SetULong(names::kNumberOfDownloadThreads, kSections);
        s.SetBool(names::kShowConfirmDialogToStopDownload, false);
        m_gate = std::make_shared<CTestGate>();
    }

    void cleanup()
    {
        m_gate->Release();
        m_dlg.reset();
        m_site->Stop();
        m_site.reset();
        m_fakes.reset();
        m_environment.reset();
        m_host.reset();
    }

    // The file list's size probe is held, so Download starts with the size
    // unknown; the download's own probe answers, and the file comes in one
    // ranged request per section.
    void sizeLearnedAtTheStartStillUsesEverySection()
    {
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::PlaybackKey(kVideo, kItag), [this](TTestRoute& route) {
            route.holdUntil = m_gate;
            route.faultAttempts = 1; // only the list's probe
        }));
        Recognize();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_site->WaitForHits(CTestVideoSite::PlaybackKey(kVideo, kItag), 1));
        DownloadWithoutSize(CMainDlg::kStateDownloadComplete);
        if (QTest::currentTestFailed())
            return;
        VerifyFileIsWhole();
        const auto gets = FileGets(*m_site);
        QCOMPARE(static_cast<int>(gets.size()), kSections);
        for (const auto& request : gets)
            QVERIFY2(request.GetHeader("Range") != "bytes=0-", request.head.c_str());
    }

    // No probe can learn the size (the file comes chunked, without a
    // length), so the download runs on one open-ended section; every answer
    // is cut after 1 MB, and each time the section asks for the rest from
    // its first unwritten byte.
    void sizeNeverKnownSurvivesDroppedConnections()
    {
        constexpr std::int64_t kCut = 1000000;
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::FileKey(kVideo, kItag), [](TTestRoute& route) {
            route.chunked = true;
            route.chunkSize = 64 * 1024;
            route.dropAfterBytes = kCut;
        }));
        Recognize();
        if (QTest::currentTestFailed())
            return;
        DownloadWithoutSize(CMainDlg::kStateDownloadComplete);
        if (QTest::currentTestFailed())
            return;
        VerifyFileIsWhole();
        const auto gets = FileGets(*m_site);
        QVERIFY(gets.size() >= 2);
        for (std::size_t i = 0; i < gets.size(); ++i)
            QCOMPARE(gets[i].GetHeader("Range"), "bytes=" + std::to_string(kCut * static_cast<std::int64_t>(i)) + "-");
    }
};

CLIPVANE_QT_TEST(MainWindowSectionsTest);

#include "main_window_sections_test.moc"
