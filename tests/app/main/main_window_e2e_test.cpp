// The whole program path through the main window: a pasted address is
// recognised, shown and downloaded from the simulated video site, reached
// only through the program's own proxy setting. Every wait is for a signal
// or a state of the window; nothing waits for time to pass.
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>

#include "app/controls/desktop_alert_wnd.h"
#include "app/controls/gdi_pic_box_for_file_ctrl.h"
#include "app/main/main_messages.h"
#include "tests/app/main/main_e2e_fixture.h"
#include "tests/app/support/qt_test_main.h"

using namespace maintest;
namespace names = tarvell::names;

class MainWindowEndToEndTest : public EndToEndFixture {
    Q_OBJECT
private slots:

    void pastedAddressShowsTheVideo()
    {
        StartWindow();
        Recognize(kVideo, 2);
        QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)), QStringLiteral("URL is recognized successfully"));
        QCOMPARE(TextOf(Control(CMainDlg::IDC_DOWNLOAD)), QStringLiteral("Download"));
        const QString info = TextOf(Control(CMainDlg::IDC_INFO));
        QVERIFY2(info.contains(QString::fromUtf8("Video: Été au bord du lac – test")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("About Author: Clipvane Tester")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Files: 2")), qPrintable(info));
        auto* files = qobject_cast<QComboBox*>(Control(CMainDlg::IDC_FILES));
        QCOMPARE(files->count(), 2);
        QCOMPARE(files->currentIndex(), 0);
        QVERIFY(files->itemText(0).startsWith(QStringLiteral("MP4")));
        // The sizes arrive from the header-only probes of thread 10.
        QTRY_VERIFY_WITH_TIMEOUT(files->itemText(1).contains(QStringLiteral("5")), kWait);
        auto* thumbnail = qobject_cast<tarvell::mfc::CGdiPicBoxForFileCtrl*>(Control(CMainDlg::IDC_THUMBNAIL));
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail->isVisible() && !thumbnail->GetImage().isNull(), kWait);
        QVERIFY(!thumbnail->IsDefaultImage());
        // The address enters both histories, once.
        QCOMPARE(m_host->GetUrlHistoryCount(), 1);
        std::wstring first;
        QVERIFY(m_host->GetUrlHistoryItem(0, first));
        QCOMPARE(QString::fromStdWString(first), QString::fromStdString(CTestVideoSite::WatchUrl(kVideo)));
        QVERIFY(m_site->CountRequests(CTestVideoSite::kSiteHost) >= 1);
    }

    void downloadWritesTheFileInSections()
    {
        RecognizeWithSizes();
        m_site->ClearRequests();
        QSignalSpy progress(m_dlg.get(), &CMainDlg::messageHandled);
        DownloadAndWait(CMainDlg::kStateDownloadComplete);
        const QString path = DownloadedPath();
        QCOMPARE(QFileInfo(path).dir().absolutePath(), QDir(m_outputDir).absolutePath());
        QVERIFY2(path.endsWith(QStringLiteral(".mp4")), qPrintable(path));
        QCOMPARE(QFileInfo(path).size(), qint64(kFileSize));
        QCOMPARE(Sha256Of(path),
                 QString::fromStdString(CTestVideoSite::Sha256Hex(m_site->GetFileBytes(kVideo, "22"))));
        // One ranged request per section, none for the whole file.
        std::size_t ranged = 0;
        for (const auto& request : m_site->GetRequests()) {
            if (request.path.rfind("/files/clipvane001/22", 0) != 0)
                continue;
            bool hasRange = false;
            for (const auto& [name, value] : request.headers) {
                if (QString::fromStdString(name).compare(QStringLiteral("Range"), Qt::CaseInsensitive) == 0)
                    hasRange = true;
                // The site's cookies stay with the site; the file host gets none.
                QVERIFY(QString::fromStdString(name).compare(QStringLiteral("Cookie"), Qt::CaseInsensitive) != 0);
            }
            QVERIFY2(hasRange, request.head.c_str());
            ++ranged;
        }
        QCOMPARE(ranged, std::size_t(4));
        QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)), QStringLiteral("Download complete"));
        QCOMPARE(maintest::FirstCharacterColor(Control(CMainDlg::IDC_STATUS)), QColor(Qt::black));
        QCOMPARE(TextOf(Control(CMainDlg::IDC_DOWNLOAD)), QStringLiteral("Re-download"));
        QCOMPARE(m_host->successSounds.load(), 1);
        QCOMPARE(m_host->failureSounds.load(), 0);
        QVERIFY(m_dlg->GetAlertWindow() != nullptr);
        QVERIFY(m_dlg->GetAlertWindow()->GetText().startsWith(QStringLiteral("Download complete\n\nVideo:")));
        QVERIFY(m_dlg->GetAlertWindow()->GetText().endsWith(QStringLiteral("Files: 2")));
        bool sawProgress = false;
        for (const auto& args : progress)
            sawProgress = sawProgress || args.at(0).toUInt() == mainmsg::WM_DOWNLOADER_PROGRESS;
        QVERIFY(sawProgress);
        QVERIFY(Control(CMainDlg::IDC_URL)->isEnabled());
        QCOMPARE(m_host->shutdowns.load(), 0);

        // A second download of the same file, started with F5, takes the
        // next free name and leaves the first file alone.
        {
            QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
            QTRY_VERIFY_WITH_TIMEOUT(Control(CMainDlg::IDC_DOWNLOAD)->isEnabled(), kWait);
            if (m_active)
                QTest::keyClick(Control(CMainDlg::IDC_URL), Qt::Key_F5);
            else
                m_dlg->OnStartKey();
            WaitForFinalState(shown, CMainDlg::kStateDownloadComplete);
        }
        QVERIFY(DownloadedPath() != path);
        QVERIFY(DownloadedPath().endsWith(QStringLiteral("_1.mp4")));
        QCOMPARE(Sha256Of(path), Sha256Of(DownloadedPath()));
        QCOMPARE(m_host->successSounds.load(), 2);
    }

    void stopMidDownloadRemovesThePartialFile()
    {
        StartStalledDownload();
        const QString path = DownloadedPath();
        QTRY_VERIFY_WITH_TIMEOUT(TextOf(Control(CMainDlg::IDC_DOWNLOAD)) == QStringLiteral("Stop"), kWait);
        // Typing an address meanwhile takes nothing from the download.
        auto* url = qobject_cast<QComboBox*>(Control(CMainDlg::IDC_URL));
        url->setEnabled(true);
        QTest::keyClicks(url->lineEdit(), QStringLiteral("x"));
        QCOMPARE(m_dlg->GetState().state, int(CMainDlg::kStateDownloading));
        QCOMPARE(m_dlg->GetState().files.size(), std::size_t(2));
        QCOMPARE(qobject_cast<QComboBox*>(Control(CMainDlg::IDC_FILES))->count(), 2);
        // Answering No to the stop question leaves the download running.
        m_host->Settings().SetBool(names::kShowConfirmDialogToStopDownload, true);
        AnswerNextQuestion(QMessageBox::No);
        PressDownload();
        QCOMPARE(m_dlg->GetState().state, int(CMainDlg::kStateDownloading));
        QVERIFY(QFileInfo::exists(path));
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        AnswerNextQuestion(QMessageBox::Yes);
        PressDownload();
        WaitForFinalState(shown, CMainDlg::kStateDownloadStopped);
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)), QStringLiteral("Downloading stopped"));
        QCOMPARE(m_host->failureSounds.load(), 1);
        QCOMPARE(m_host->successSounds.load(), 0);
        QVERIFY(QDir(m_outputDir).entryList(QDir::Files).isEmpty());
    }

    void failingSiteShowsTheError()
    {
        StartWindow();
        // The site's own message when it offers nothing.
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        Paste(CTestVideoSite::WatchUrl(kUnavailable));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kWait);
        QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)).left(18), QStringLiteral("URL not recognized"));
        QCOMPARE(maintest::FirstCharacterColor(Control(CMainDlg::IDC_STATUS)), QColor(Qt::red));
        QCOMPARE(TextOf(Control(CMainDlg::IDC_DOWNLOAD)), QStringLiteral("Recognize URL"));
        QTRY_VERIFY_WITH_TIMEOUT(!TextOf(Control(CMainDlg::IDC_INFO)).isEmpty(), kWait);
        QVERIFY(!m_dlg->GetState().errorText.empty());
        QVERIFY2(TextOf(Control(CMainDlg::IDC_INFO)).startsWith(QString::fromStdWString(m_dlg->GetState().errorText)),
                 qPrintable(TextOf(Control(CMainDlg::IDC_INFO))));
        // No file, so the address does not enter the history.
        QCOMPARE(m_host->GetUrlHistoryCount(), 0);

        // A file the server refuses: the error in red, no file left behind.
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::FileKey(kVideo, "22"),
                                    [](TTestRoute& route) { route.faultStatus = 403; }));
        Recognize(kVideo, 2);
        DownloadAndWait(CMainDlg::kStateDownloadFailed);
        const QString status = TextOf(Control(CMainDlg::IDC_STATUS));
        QVERIFY2(status.contains(QStringLiteral("error")), qPrintable(status));
        QCOMPARE(maintest::FirstCharacterColor(Control(CMainDlg::IDC_STATUS)), QColor(Qt::red));
        QCOMPARE(m_host->failureSounds.load(), 1);
        QVERIFY(QDir(m_outputDir).entryList(QDir::Files).isEmpty());

        // The next download of a healthy file is not shown as failed.
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::FileKey(kVideo, "22"),
                                    [](TTestRoute& route) { route.faultStatus = 0; }));
        DownloadAndWait(CMainDlg::kStateDownloadComplete);
        QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)), QStringLiteral("Download complete"));
    }

    void shutdownFollowsACompleteDownload()
    {
        m_host->Settings().SetBool(names::kAllowUsersToShutdown, true);
        m_host->Settings().SetBool(names::kShutdownAfterComplete, true);
        StartWindow();
        Recognize(kVideo, 2);
        DownloadAndWait(CMainDlg::kStateDownloadComplete);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->shutdowns.load(), 1, kWait);
    }

    void secondAddressReplacesASlowRecognition()
    {
        auto gate = std::make_shared<CTestGate>();
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::AnswerKey(kVideo),
                                    [gate](TTestRoute& route) { route.holdUntil = gate; }));
        StartWindow();
        // Every title the window shows while the two recognitions run.
        QStringList titles;
        connect(m_dlg.get(), &CMainDlg::messageHandled, this, [&titles, this](unsigned message) {
            if (message == mainmsg::WM_UPDATE_VIDEO_INFO || message == mainmsg::WM_URL_PROCESSED)
                titles << QString::fromStdWString(m_dlg->GetState().item.title);
        });
        Paste(CTestVideoSite::WatchUrl(kVideo));
        QTRY_VERIFY_WITH_TIMEOUT(m_site->GetHits(CTestVideoSite::AnswerKey(kVideo)) >= 1, kWait);
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        Paste(CTestVideoSite::WatchUrl(kPageOnly));
        WaitForFinalState(shown, CMainDlg::kStateRecognized);
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->GetState().files.size() == 2 &&
                                     QString::fromStdWString(m_dlg->GetState().item.title)
                                         .startsWith(QStringLiteral("Only on the page")),
                                 kWait);
        gate->Release();
        QVERIFY(TextOf(Control(CMainDlg::IDC_INFO)).contains(QStringLiteral("Only on the page")));
        for (const QString& title : titles)
            QVERIFY2(!title.contains(QString::fromUtf8("Été")), qPrintable(titles.join(QLatin1Char('|'))));
        // Only the shown video's address entered the history.
        QCOMPARE(m_host->GetUrlHistoryCount(), 1);
    }

    void closingMidDownloadLeavesNoFile()
    {
        StartStalledDownload();
        const QString path = DownloadedPath();
        m_dlg->reject(); // returns only once every worker has ended
        QVERIFY(!QFileInfo::exists(path));
        m_dlg.reset();
        QVERIFY(QDir(m_outputDir).entryList(QDir::Files).isEmpty());
    }

    // Windows closed and destroyed at every stage of a recognition: none
    // may hang on a worker or leave one running.
    void windowsCloseAtAnyMomentOfARecognition()
    {
        auto gate = std::make_shared<CTestGate>();
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::PageKey(kPageOnly),
                                    [gate](TTestRoute& route) { route.holdUntil = gate; }));
        // 12 rounds: enough to land the close before, during and after the
        // held page request on a loaded machine, few enough for CI.
        for (int round = 0; round < 12; ++round) {
            StartWindow();
            Paste(CTestVideoSite::WatchUrl(round % 2 == 0 ? kPageOnly : kVideo));
            for (int i = 0; i < round % 4; ++i)
                QCoreApplication::processEvents();
            if (round % 3 == 0)
                m_dlg->reject();
            m_dlg.reset();
        }
        gate->Release();
    }

    void downloadStartsAtOnceWithThePreferredFile()
    {
        m_host->Settings().SetBool(names::kDownloadFileImmediately, true);
        m_host->Settings().SetInt(names::kPreferredVideoFormat, 1005); // WebM
        m_host->Settings().SetInt(names::kPreferredVideoFrame, 102);
        StartWindow();
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        Paste(CTestVideoSite::WatchUrl(kVideo));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toInt() == CMainDlg::kStateDownloadComplete,
                                 kWait);
        QVERIFY2(DownloadedPath().endsWith(QStringLiteral(".webm")), qPrintable(DownloadedPath()));
        QCOMPARE(Sha256Of(DownloadedPath()),
                 QString::fromStdString(CTestVideoSite::Sha256Hex(m_site->GetFileBytes(kVideo, "43"))));
        QCOMPARE(m_dlg->GetState().selectedFile, 1);
    }

    // A proxy login the request layer refuses can only come from an edited
    // settings file (the Connection page takes no control character). The
    // window says that login cannot be used, and nothing is sent with it.
    void refusedProxyLoginIsNamedInTheStatus_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("codes");
        QTest::newRow("VT, ESC, DEL and SOH in the login") << QStringLiteral("a\x0bX\x1b\x7f\x01")
                                                           << QStringLiteral("pw") << QStringLiteral("57,14108");
        QTest::newRow("a line end in the password") << QStringLiteral("ann") << QStringLiteral("p\r\nw")
                                                    << QStringLiteral("57,14109");
    }
    void refusedProxyLoginIsNamedInTheStatus()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, codes);
        m_host->Settings().SetString(names::kNetProxyLogin, login.toStdWString());
        m_host->Settings().SetString(names::kNetProxyPassword, password.toStdWString());
        StartWindow();
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        Paste(CTestVideoSite::WatchUrl(kVideo));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kWait);
        QCOMPARE(TextOf(Control(CMainDlg::IDC_STATUS)),
                 QStringLiteral("HTTP connection failed (error: %1). The proxy login or password cannot be used")
                     .arg(codes));
        QCOMPARE(maintest::FirstCharacterColor(Control(CMainDlg::IDC_STATUS)), QColor(Qt::red));
        QVERIFY(m_site->GetRequests().empty());
    }

    // A proxy that offers Negotiate beside NTLM and Basic serves the typed
    // login as one that offers Basic alone: the video is recognised and
    // downloaded whole.
    void proxyLoginPassesWhereNegotiateIsOffered()
    {
        tarvell::test::TTestServerOptions guard;
        guard.proxyUser = "ann";
        guard.proxyPassword = "s3cret";
        guard.proxyNtlm = true;
        guard.proxyOtherChallenges = {"Negotiate", "Basic realm=\"p\""};
        StartSite(guard);
        m_host->Settings().SetString(names::kNetProxyLogin, L"ann");
        m_host->Settings().SetString(names::kNetProxyPassword, L"s3cret");
        StartWindow();
        Recognize(kVideo, 2);
        DownloadAndWait(CMainDlg::kStateDownloadComplete);
        QCOMPARE(Sha256Of(DownloadedPath()),
                 QString::fromStdString(CTestVideoSite::Sha256Hex(m_site->GetFileBytes(kVideo, "22"))));
    }

    void multiLinePasteKeepsOnlyTheAddress()
    {
        StartWindow();
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        Paste(tarvell::util::Utf8ToWide(CTestVideoSite::WatchUrl(kVideo)) + L"\nsome notes about it\nmore");
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kWait);
        std::wstring first;
        QCOMPARE(m_host->GetUrlHistoryCount(), 1);
        QVERIFY(m_host->GetUrlHistoryItem(0, first));
        QCOMPARE(QString::fromStdWString(first), QString::fromStdString(CTestVideoSite::WatchUrl(kVideo)));
    }
};

CLIPVANE_QT_TEST(MainWindowEndToEndTest);

// The same download in a real window on an X display (Xvfb); the finished
// window is saved as a picture next to the build for people to look at.
// Runs only on the xcb platform: ctest starts it under xvfb-run.
class MainWindowOnDisplayTest : public EndToEndFixture {
    Q_OBJECT
private slots:
    void finishedDownloadOnScreen()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X display (run under xvfb-run)");
        StartWindow();
        Recognize(kVideo, 2);
        auto* files = qobject_cast<QComboBox*>(Control(CMainDlg::IDC_FILES));
        QTRY_VERIFY_WITH_TIMEOUT(files->itemText(0).contains(QStringLiteral("MB")), kWait);
        DownloadAndWait(CMainDlg::kStateDownloadComplete);
        QCOMPARE(Sha256Of(DownloadedPath()),
                 QString::fromStdString(CTestVideoSite::Sha256Hex(m_site->GetFileBytes(kVideo, "22"))));
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->GetAlertWindow() != nullptr && m_dlg->GetAlertWindow()->isVisible(), kWait);
        const QString folder = qEnvironmentVariable("CLIPVANE_SCREENSHOT_DIR", QDir::currentPath());
        const QString path = QDir(folder).filePath(QStringLiteral("main_window_download_complete.png"));
        QVERIFY(m_dlg->grab().save(path));
        QVERIFY(QFileInfo(path).size() > 0);
        qInfo("screenshot: %s", qPrintable(path));
        // The whole display as well, with the desktop alert in its corner.
        const QString screen = QDir(folder).filePath(QStringLiteral("desktop_download_complete.png"));
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(screen));
        qInfo("screenshot: %s", qPrintable(screen));
    }
};

CLIPVANE_QT_TEST(MainWindowOnDisplayTest);

#include "main_window_e2e_test.moc"
