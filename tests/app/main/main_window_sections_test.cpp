// Downloads that start before the file's size is known, through the main
// window and the simulated video site: the window learns the size as the
// download prepares and still uses every section; when the size stays
// unknown the one section survives a dropped connection. Every wait is for a
// signal, a request or a state of the window; nothing waits for time to pass.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main/main_messages.h"
#include "download/web/download_statistics.h"

#include "tests/app/main/main_e2e_fixture.h"
#include "tests/app/support/qt_test_main.h"

using namespace maintest;
using tarvell::test::TTestRecordedRequest;

namespace {

constexpr const char* kItag = "22"; // the file the window picks
constexpr int kSections = 4;        // the fixture's section count

// The file's ranged GET requests as the site saw them, in order.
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

class MainWindowSectionsTest : public EndToEndFixture {
    Q_OBJECT

    // Shows the window and recognises the video.
    void RecognizeVideo()
    {
        StartWindow();
        Recognize(kVideo, 2);
        QCOMPARE(m_dlg->GetState().selectedFile, 0);
    }

    // Holds the file list's size probe of the chosen file until the gate is
    // released, recognises the video and waits until the probe has asked.
    void RecognizeWithListProbeHeld(const std::shared_ptr<CTestGate>& gate)
    {
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::PlaybackKey(kVideo, kItag), [gate](TTestRoute& route) {
            route.holdUntil = gate;
            route.faultAttempts = 1; // only the list's probe
        }));
        RecognizeVideo();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_site->WaitForHits(CTestVideoSite::PlaybackKey(kVideo, kItag), 1));
    }

    // Presses Download while the chosen file's size is still unknown, runs
    // whileStarting, and waits for the final state.
    void DownloadWithoutSize(int state, const std::function<void()>& whileStarting = {})
    {
        QCOMPARE(m_dlg->GetState().files[0].size, std::int64_t(0));
        m_site->ClearRequests();
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        PressDownload();
        if (whileStarting)
            whileStarting();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toInt() != CMainDlg::kStateRecognized,
                                 kWait);
        QCOMPARE(shown.last().at(0).toInt(), state);
    }

    void VerifyFileIsWhole()
    {
        QFile f(DownloadedPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(static_cast<std::uint64_t>(bytes.size()), kFileSize);
        QCOMPARE(CTestVideoSite::Sha256Hex(std::string_view(bytes.constData(), bytes.size())),
                 CTestVideoSite::Sha256Hex(m_site->GetFileBytes(kVideo, kItag)));
    }

    // The file came in one ranged request per section, each for its own range.
    void VerifyOneRangePerSection()
    {
        const auto gets = FileGets(*m_site);
        std::set<std::string> ranges;
        for (const auto& request : gets)
            ranges.insert(request.GetHeader("Range"));
        QCOMPARE(static_cast<int>(gets.size()), kSections);
        QCOMPARE(static_cast<int>(ranges.size()), kSections);
        QVERIFY2(ranges.count("bytes=0-") == 0, gets.front().head.c_str());
    }

private slots:
    // The file list's size probe is held, so Download starts with the size
    // unknown; the download's own probe answers, and the file comes in one
    // ranged request per section.
    void sizeLearnedAtTheStartStillUsesEverySection()
    {
        auto gate = std::make_shared<CTestGate>(); // never released: the site's stop ends the held probe
        RecognizeWithListProbeHeld(gate);
        if (QTest::currentTestFailed())
            return;
        DownloadWithoutSize(CMainDlg::kStateDownloadComplete);
        if (QTest::currentTestFailed())
            return;
        VerifyFileIsWhole();
        VerifyOneRangePerSection();
    }

    // Download is pressed before the file list's size probe has answered,
    // and that probe answers before the engine asks the window to prepare:
    // the window then knows the size from its list and still splits.
    void sizeFromTheListBeforeThePreparationStillUsesEverySection()
    {
        auto probe = std::make_shared<CTestGate>();
        RecognizeWithListProbeHeld(probe);
        if (QTest::currentTestFailed())
            return;
        CEventRelay& relay = RelayEvents();
        auto prepare = std::make_shared<CLatch>();
        relay.holdPrepare = prepare;
        QStringList statuses;
        connect(m_dlg.get(), &CMainDlg::messageHandled, this, [this, &statuses](unsigned message) {
            if (message == mainmsg::WM_DOWNLOADER_PROGRESS)
                statuses << TextOf(Control(CMainDlg::IDC_STATUS));
        });
        DownloadWithoutSize(CMainDlg::kStateDownloadComplete, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(relay.preparing.IsOpen(), kWait);
            probe->Release();
            QTRY_VERIFY_WITH_TIMEOUT(m_dlg->GetState().files[0].size == std::int64_t(kFileSize), kWait);
            prepare->Open();
        });
        if (QTest::currentTestFailed())
            return;
        VerifyFileIsWhole();
        VerifyOneRangePerSection();
        // The status told the total while the file came.
        const QString total =
            QStringLiteral("/") + QString::fromStdWString(tarvell::web::FormatByteCount(kFileSize, false, false));
        QVERIFY(!statuses.isEmpty());
        QVERIFY2(statuses.last().contains(total), qPrintable(statuses.join(QLatin1Char('|'))));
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
        RecognizeVideo();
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
