// What the main window keeps and what it leaves behind: a finished download
// stays whatever the user does before the window has shown it, a stopped one
// leaves nothing, and a thumbnail too large to hold leaves nothing in Temp.
// Each moment is forced with gates and latches, never with time.
#include <QDir>

#include <algorithm>

#include "app/controls/gdi_pic_box_for_file_ctrl.h"
#include "download/http/http_content_downloader.h"
#include "tests/app/main/main_e2e_fixture.h"
#include "tests/app/support/qt_test_main.h"

using namespace maintest;

namespace {

// A content downloader that gives its client one last event as it is
// destroyed, as a real one's event thread may while its owner stops it: the
// client must still be whole then.
class CLastEventDownloader : public tarvell::http::CHttpContentDownloader {
public:
    TResult SetCallback(TResult& result, tarvell::web::CBaseWebContentDownloaderCallback* callback) override
    {
        m_client = callback;
        return CHttpContentDownloader::SetCallback(result, callback);
    }
    ~CLastEventDownloader() override
    {
        if (m_client != nullptr)
            m_client->OnComplete(0);
    }

private:
    tarvell::web::CBaseWebContentDownloaderCallback* m_client = nullptr;
};

// The listener's last line for each way it takes a press.
const std::vector<std::wstring> kListenerDone = {L"Video downloader was stopped",
                                                 L"Video downloader has already finished", L"Trying to run"};

enum TLateAction { kClose, kDownloadButton, kStartKey };

} // namespace

class MainWindowFilesTest : public EndToEndFixture {
    Q_OBJECT
private:
    bool IsDownloadEnd(QSignalSpy& shown)
    {
        if (shown.isEmpty())
            return false;
        const int state = shown.last().at(0).toInt();
        return state == CMainDlg::kStateDownloadStopped || state == CMainDlg::kStateDownloadFailed ||
               state == CMainDlg::kStateDownloadComplete;
    }

    // The downloaded file is there, whole and byte-exact.
    bool IsTheVideo(const QString& path)
    {
        return QFileInfo(path).size() == qint64(kFileSize) &&
               Sha256Of(path) == QString::fromStdString(CTestVideoSite::Sha256Hex(m_site->GetFileBytes(kVideo, "22")));
    }

private slots:
    // The engine has completed, the window has not yet shown it: closing the
    // window or pressing Download or F5 then keeps the finished file, whether
    // the window has taken the engine's completion or it still waits in the
    // engine's event queue when the stop comes.
    void finishedFileOutlivesALateStopOrClose_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("queued");
        for (const bool queued : {false, true}) {
            const char* when = queued ? "end still queued" : "end taken";
            QTest::addRow("close, %s", when) << int(kClose) << queued;
            QTest::addRow("Download button, %s", when) << int(kDownloadButton) << queued;
            QTest::addRow("F5, %s", when) << int(kStartKey) << queued;
        }
    }

    void finishedFileOutlivesALateStopOrClose()
    {
        QFETCH(int, action);
        QFETCH(bool, queued);
        RecognizeWithSizes();
        CEventRelay& relay = RelayEvents();
        // Held, the event thread keeps the completion queued behind a
        // progress event until the stop has begun.
        auto stopping = std::make_shared<CLatch>();
        if (queued) {
            relay.holdProgress = stopping;
            m_engine->beforeStop = [stopping] { stopping->Open(); };
        }
        const std::string file = CTestVideoSite::FileKey(kVideo, "22");
        auto gate = std::make_shared<CTestGate>();
        QVERIFY(m_site->ChangeRoute(file, [gate](TTestRoute& route) { route.holdUntil = gate; }));
        const std::uint32_t hits = m_site->GetHits(file);
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        PressDownload();
        // Every section has asked and waits; the window handles messages
        // until the file is there, but nothing can complete yet.
        QTRY_VERIFY_WITH_TIMEOUT(m_site->GetHits(file) >= hits + 4, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!DownloadedPath().isEmpty() && QFileInfo::exists(DownloadedPath()), kWait);
        const QString path = DownloadedPath();
        gate->Release();
        if (queued) {
            // Not running once its end is queued; the window takes no
            // engine event meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(!m_engine->IsRunning(), kWait);
            QVERIFY(!relay.completed.IsOpen());
            QCOMPARE(m_dlg->GetState().state, int(CMainDlg::kStateDownloading));
        } else {
            // Waited for on this thread, so the window handles no message meanwhile.
            QVERIFY(relay.completed.Wait());
            QCOMPARE(m_dlg->GetState().state, int(CMainDlg::kStateDownloadComplete));
        }
        QVERIFY(m_dlg->GetState().downloadActive);
        QVERIFY(shown.isEmpty());

        if (action == kClose) {
            m_dlg->reject();
        } else {
            const std::size_t from = m_host->log.Lines().size();
            if (action == kDownloadButton)
                m_dlg->OnDownload();
            else
                m_dlg->OnStartKey();
            // The listener takes the press before the window moves on.
            QVERIFY(m_host->log.WaitForAny(from, kListenerDone));
            QTRY_VERIFY_WITH_TIMEOUT(IsDownloadEnd(shown), kWait);
            QCOMPARE(shown.first().at(0).toInt(), int(CMainDlg::kStateDownloadComplete));
            QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)), QStringLiteral("Download complete"));
            QCOMPARE(m_host->successSounds.load(), 1);
            QCOMPARE(m_host->failureSounds.load(), 0);
        }
        QVERIFY2(IsTheVideo(path), qPrintable(path));
        m_dlg.reset();
        QVERIFY2(IsTheVideo(path), qPrintable(path));
    }

    // A press that stops the download while the window starts it: the stop
    // is taken before the engine's Start, and the download never starts, or
    // after it, and stops it; never between the window's last look at the
    // state and the Start. Nothing runs on unseen, nothing is left behind.
    void stopDuringTheStartLeavesNothingRunning()
    {
        RecognizeWithSizes();
        // No answer comes: only the stop can end this download.
        auto gate = std::make_shared<CTestGate>();
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::FileKey(kVideo, "22"),
                                    [gate](TTestRoute& route) { route.holdUntil = gate; }));
        std::size_t from = 0;
        // The press comes once the window has decided to start; the Start
        // goes on when the listener has taken the press to the end, or
        // waits for this Start.
        m_engine->beforeStart = [this, &from] {
            from = m_host->log.Lines().size();
            m_dlg->OnStartKey();
            QVERIFY(m_host->log.WaitForAny(from, {L"Video downloader was stopped",
                                                  L"Video downloader has already finished",
                                                  L"it is stopped once it runs"}));
        };
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        PressDownload();
        QTRY_VERIFY_WITH_TIMEOUT(IsDownloadEnd(shown), kWait);
        QVERIFY(m_host->log.WaitForAny(from, kListenerDone));
        QTRY_VERIFY_WITH_TIMEOUT(!m_dlg->GetContentDownloader()->IsRunning(), kWait);
        QCOMPARE(shown.first().at(0).toInt(), int(CMainDlg::kStateDownloadStopped));
        QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)), QStringLiteral("Downloading stopped"));
        // Nothing was prepared once the stop had been taken.
        const std::vector<std::wstring> lines = m_host->log.Lines();
        const auto stoppedAt = std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                                         std::wstring(L"Video downloader was stopped"));
        QVERIFY(stoppedAt != lines.end());
        QVERIFY(std::find(stoppedAt, lines.end(), std::wstring(L"Prepare video downloader: start")) == lines.end());
        QVERIFY2(QDir(m_outputDir).entryList(QDir::Files).isEmpty(),
                 qPrintable(QDir(m_outputDir).entryList(QDir::Files).join(QLatin1Char(' '))));
    }

    // A second press while the next download is being set up never takes
    // the finished file of the one before. Before the new download is
    // active, the press finds nothing to stop and its own start finds the
    // download busy; once it is active, the press stops it before it begins.
    void secondPressDuringTheStartKeepsTheEarlierFile_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("state");
        QTest::newRow("before the download is active") << QStringLiteral("Starting file download")
                                                        << int(CMainDlg::kStateDownloadComplete);
        QTest::newRow("once it is active") << QStringLiteral("Start downloading. Output path")
                                           << int(CMainDlg::kStateDownloadStopped);
    }

    void secondPressDuringTheStartKeepsTheEarlierFile()
    {
        QFETCH(QString, after);
        QFETCH(int, state);
        RecognizeWithSizes();
        DownloadAndWait(CMainDlg::kStateDownloadComplete);
        const QString first = DownloadedPath();
        QVERIFY2(IsTheVideo(first), qPrintable(first));

        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        // The press is taken, to the end, inside StartFileDownload: at its
        // first settings read after the given line.
        m_host->HookSettingsRead(after.toStdWString(), [this] {
            const std::size_t from = m_host->log.Lines().size();
            m_dlg->OnStartKey();
            QVERIFY(m_host->log.WaitForAny(from, kListenerDone));
        });
        PressDownload();
        QTRY_VERIFY_WITH_TIMEOUT(IsDownloadEnd(shown), kWait);
        QCOMPARE(shown.first().at(0).toInt(), state);
        QVERIFY2(IsTheVideo(first), qPrintable(first));
        const QString second = DownloadedPath();
        QVERIFY(second != first);
        if (state == CMainDlg::kStateDownloadComplete) {
            QVERIFY2(IsTheVideo(second), qPrintable(second));
        } else {
            QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)), QStringLiteral("Downloading stopped"));
            // The stopped download never began: nothing under its name.
            QVERIFY2(!QFileInfo::exists(second), qPrintable(second));
            QCOMPARE(QDir(m_outputDir).entryList(QDir::Files).size(), 1);
        }
    }

    // The engine's last event finds every member of the window it uses: a
    // failed download's completion still removes what it wrote.
    void engineEventsFindTheWindowWhole()
    {
        TMainDlgEngine engine = MakeMainDlgEngine();
        engine.contentDownloader = std::make_unique<CLastEventDownloader>();
        m_dlg = std::make_unique<CMainDlg>(*m_host, *m_environment, std::move(engine));
        // Long enough that the path lives on the heap, not inside the string.
        const QString left = QDir(m_outputDir).filePath(QStringLiteral("a failed download of a long title.mp4"));
        {
            QFile f(left);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("partial") == 7);
        }
        {
            std::lock_guard g(m_dlg->StateHolder());
            auto& s = m_dlg->StateHolder().Value();
            s.state = CMainDlg::kStateDownloadFailed;
            s.outputPath = left.toStdWString();
        }
        m_dlg.reset();
        QVERIFY(m_host->log.Contains(L"Video downloader: complete"));
        QVERIFY2(!QFileInfo::exists(left), qPrintable(left));
    }

    // A thumbnail address that answers more than the cap: no picture, one
    // warning, one request, nothing in Temp. One at the cap is kept.
    void thumbnailIsHeldOnlyUpToItsCap_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<bool>("kept");
        QTest::newRow("at the cap") << quint64(CMainDlg::kMaxThumbnailSize) << true;
        QTest::newRow("one byte over") << quint64(CMainDlg::kMaxThumbnailSize + 1) << false;
        QTest::newRow("far over") << quint64(CMainDlg::kMaxThumbnailSize * 4) << false;
    }

    void thumbnailIsHeldOnlyUpToItsCap()
    {
        QFETCH(quint64, size);
        QFETCH(bool, kept);
        const std::string key = CTestVideoSite::ThumbnailKey(kVideo);
        QVERIFY(m_site->ChangeRoute(key, [size](TTestRoute& route) {
            route.body.clear();
            route.generatedSize = size;
        }));
        StartWindow();
        Recognize(kVideo, 2);
        QTRY_VERIFY_WITH_TIMEOUT(Control(CMainDlg::IDC_THUMBNAIL)->isVisible(), kWait);
        const QDir temp(QString::fromStdWString(m_host->GetAppDataDir()) + QStringLiteral("/Temp"));
        const QStringList files = temp.entryList(QDir::Files);
        const auto* picture = qobject_cast<tarvell::mfc::CGdiPicBoxForFileCtrl*>(Control(CMainDlg::IDC_THUMBNAIL));
        QCOMPARE(m_site->GetHits(key), 1u);
        if (kept) {
            QVERIFY(m_dlg->GetState().imageReady);
            QCOMPARE(files.size(), 1);
            QCOMPARE(QFileInfo(temp.filePath(files.first())).size(), qint64(size));
        } else {
            QVERIFY(!m_dlg->GetState().imageReady);
            QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
            QVERIFY(picture->IsDefaultImage());
            QCOMPARE(m_host->log.Count(tarvell::logger::LogLevelWarning, L"image"), 1);
            QCOMPARE(m_host->log.Count(tarvell::logger::LogLevelError, L"image"), 0);
        }
    }
};

CLIPVANE_QT_TEST(MainWindowFilesTest);

#include "main_window_files_test.moc"
