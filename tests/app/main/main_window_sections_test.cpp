// Downloads that start before the file's size is known, through the main
// window and the simulated video site: the window learns the size as the
// download prepares and still uses every section; when the size stays
// unknown the one section survives a dropped connection. Every wait is for a
// signal, a request or a state of the window; nothing waits for time to pass.
#include <string>
#include <vector>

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

    // Presses Download while the chosen file's size is still unknown and
    // waits for the final state.
    void DownloadWithoutSize(int state)
    {
        QCOMPARE(m_dlg->GetState().files[0].size, std::int64_t(0));
        m_site->ClearRequests();
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        PressDownload();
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

private slots:
    // The file list's size probe is held, so Download starts with the size
    // unknown; the download's own probe answers, and the file comes in one
    // ranged request per section.
    void sizeLearnedAtTheStartStillUsesEverySection()
    {
        auto gate = std::make_shared<CTestGate>(); // never released: the site's stop ends the held probe
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::PlaybackKey(kVideo, kItag), [gate](TTestRoute& route) {
            route.holdUntil = gate;
            route.faultAttempts = 1; // only the list's probe
        }));
        RecognizeVideo();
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
