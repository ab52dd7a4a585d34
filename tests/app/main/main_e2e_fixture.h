#pragma once
// The simulated video site, the desktop fakes and one main window, for the
// tests that drive the whole program path through the window. Every wait is
// for a signal or a state of the window; nothing waits for time to pass.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "core/util/text_utils.h"
#include "download/http/http_content_downloader.h"
#include "localisation/names/setting_names.h"
#include "tests/app/main/main_test_support.h"
#include "tests/support/video_site.h"

namespace maintest {

using tarvell::test::CTestGate;
using tarvell::test::CTestVideoSite;
using tarvell::test::TSiteVideo;
using tarvell::test::TSiteVideoFile;
using tarvell::test::TTestRoute;

inline constexpr const char* kVideo = "clipvane001";   // the answer lists its files
inline constexpr const char* kPageOnly = "clipvane002"; // only the watch page does
inline constexpr const char* kUnavailable = "clipvane005";
inline constexpr std::uint64_t kFileSize = 3000000 + 7; // not a multiple of the section count
inline constexpr int kWait = 60000;                     // generous: CI machines are loaded

inline TSiteVideoFile Generated(const std::string& itag, std::uint64_t size, const std::string& type = "video/mp4")
{
    TSiteVideoFile f;
    f.itag = itag;
    f.size = size;
    f.contentType = type;
    return f;
}

inline QString Sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return QString::fromStdString(CTestVideoSite::Sha256Hex(std::string_view(bytes.constData(), bytes.size())));
}

// Opened once, from any thread; waited for on any other.
class CLatch {
public:
    void Open()
    {
        {
            std::lock_guard g(m_lock);
            m_open = true;
        }
        m_opened.notify_all();
    }
    bool IsOpen() const
    {
        std::lock_guard g(m_lock);
        return m_open;
    }
    // False when it stayed closed for the tests' whole wait.
    bool Wait() const
    {
        std::unique_lock g(m_lock);
        return m_opened.wait_for(g, std::chrono::milliseconds(kWait), [this] { return m_open; });
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_opened;
    bool m_open = false;
};

// Stands between the content downloader and the window: hands every event
// on, may hold the preparation or the progress events (and with them every
// event queued behind) until a latch opens, and tells when the window has
// taken the preparation or the completion.
class CEventRelay : public tarvell::web::CBaseWebContentDownloaderCallback {
public:
    explicit CEventRelay(tarvell::web::CBaseWebContentDownloaderCallback& window) : m_window(window) {}

    // Set before the download starts.
    std::shared_ptr<CLatch> holdPrepare;
    std::shared_ptr<CLatch> holdProgress;
    CLatch preparing; // OnPrepare has arrived
    CLatch completed; // the window has taken OnComplete

    bool OnPrepare() override
    {
        preparing.Open();
        if (holdPrepare)
            holdPrepare->Wait();
        return m_window.OnPrepare();
    }
    void OnStart() override { m_window.OnStart(); }
    void OnStop() override { m_window.OnStop(); }
    void OnPause() override { m_window.OnPause(); }
    void OnResume() override { m_window.OnResume(); }
    void OnError(TResult result) override { m_window.OnError(result); }
    void OnProgress(const tarvell::web::TWebContentProgress* progress) override
    {
        if (holdProgress)
            holdProgress->Wait();
        m_window.OnProgress(progress);
    }
    void OnComplete(TResult result) override
    {
        m_window.OnComplete(result);
        completed.Open();
    }

private:
    tarvell::web::CBaseWebContentDownloaderCallback& m_window;
};

// The window's own content downloader with a moment inside its Start and
// inside its Stop.
class CHookedDownloader : public tarvell::http::CHttpContentDownloader {
public:
    // Its threads call the overrides below until they have ended.
    ~CHookedDownloader() override { Shutdown(); }

    // Runs once, inside the next Start, before the download starts.
    std::function<void()> beforeStart;
    // Runs inside every Stop, before it stops the download.
    std::function<void()> beforeStop;

    TResult Start(TResult& result) override
    {
        if (const std::function<void()> hook = std::exchange(beforeStart, nullptr))
            hook();
        return CHttpContentDownloader::Start(result);
    }
    TResult Stop(TResult& result) override
    {
        if (beforeStop)
            beforeStop();
        return CHttpContentDownloader::Stop(result);
    }
};

// The site, the fakes and the window of one test.
class EndToEndFixture : public QObject {
    Q_OBJECT
protected:
    std::unique_ptr<CTestVideoSite> m_site;
    std::unique_ptr<CDesktopFakes> m_fakes;
    std::unique_ptr<CTestHost> m_host;
    std::unique_ptr<CTestEnvironment> m_environment;
    // Outlives the window, whose engine calls it.
    std::unique_ptr<CEventRelay> m_relay;
    std::unique_ptr<CMainDlg> m_dlg;
    // The window's content downloader.
    CHookedDownloader* m_engine = nullptr;
    QString m_outputDir;
    bool m_active = false;

    void StartWindow()
    {
        TMainDlgEngine engine = MakeMainDlgEngine();
        auto downloader = std::make_unique<CHookedDownloader>();
        m_engine = downloader.get();
        engine.contentDownloader = std::move(downloader);
        m_dlg = std::make_unique<CMainDlg>(*m_host, *m_environment, std::move(engine));
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        m_dlg->activateWindow();
        // The offscreen platform activates the window; a bare X display
        // without a window manager may not, and then the buttons are used.
        m_active = QTest::qWaitForWindowActive(m_dlg.get(), 2000);
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            QVERIFY(m_active);
    }

    CMainDlg& Dlg() { return *m_dlg; }

    // From now on the engine's events reach the window through a relay.
    CEventRelay& RelayEvents()
    {
        m_relay = std::make_unique<CEventRelay>(*m_dlg);
        TResult r = 0;
        m_dlg->GetContentDownloader()->SetCallback(r, m_relay.get());
        return *m_relay;
    }

    QWidget* Control(int id) { return m_dlg->GetControl(id); }

    // Pastes through the clipboard and Ctrl+D (or the paste button), as
    // the user does.
    void Paste(const std::wstring& text)
    {
        m_fakes->clipboard->SetText(text);
        if (m_active)
            QTest::keyClick(m_dlg.get(), Qt::Key_D, Qt::ControlModifier);
        else
            QTest::mouseClick(Control(CMainDlg::IDC_PASTE), Qt::LeftButton);
    }
    void Paste(const std::string& url) { Paste(tarvell::util::Utf8ToWide(url)); }

    // Waits until the window shows the final state of an operation that
    // started after the spy was made.
    void WaitForFinalState(QSignalSpy& shown, int state)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toInt() == state, kWait);
        QVERIFY(!m_dlg->GetState().downloadActive);
        QVERIFY(m_dlg->GetControl(CMainDlg::IDC_PROGRESS)->isHidden());
    }

    // Presses Download and waits for the final state of what it started.
    void DownloadAndWait(int state)
    {
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        PressDownload();
        WaitForFinalState(shown, state);
    }

    void Recognize(const std::string& id, int files)
    {
        QSignalSpy shown(m_dlg.get(), &CMainDlg::finalStateShown);
        Paste(CTestVideoSite::WatchUrl(id));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toInt() == CMainDlg::kStateRecognized,
                                 kWait);
        QCOMPARE(static_cast<int>(m_dlg->GetState().files.size()), files);
    }

    // Recognises the video and waits for the size probes of its files: a
    // download started with its size known asks in ranged sections at once.
    void RecognizeWithSizes()
    {
        StartWindow();
        Recognize(kVideo, 2);
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->GetState().files[0].size > 0 && m_dlg->GetState().files[1].size > 0, kWait);
    }

    void PressDownload()
    {
        auto* button = qobject_cast<QPushButton*>(Control(CMainDlg::IDC_DOWNLOAD));
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kWait);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QString DownloadedPath() { return QString::fromStdWString(m_dlg->GetState().outputPath); }

    // A download whose sections all stall after their first bytes: it runs
    // until it is stopped. Returns once every section asked and the file is there.
    void StartStalledDownload()
    {
        QVERIFY(m_site->ChangeRoute(CTestVideoSite::FileKey(kVideo, "22"),
                                    [](TTestRoute& route) { route.stallAfterBytes = 1000; }));
        RecognizeWithSizes();
        PressDownload();
        QTRY_VERIFY_WITH_TIMEOUT(m_site->GetHits(CTestVideoSite::FileKey(kVideo, "22")) >= 4, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!DownloadedPath().isEmpty() && QFileInfo::exists(DownloadedPath()), kWait);
    }

    // Answers the next question box with the button once it is shown.
    void AnswerNextQuestion(QMessageBox::StandardButton answer)
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [timer, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            timer->stop();
            timer->deleteLater();
            box->button(answer)->click();
        });
        timer->start(0);
    }

protected:
    // (Re)starts the site with its videos, as a proxy with these options,
    // and points the program's proxy setting at it.
    void StartSite(const tarvell::test::TTestServerOptions& proxy = {})
    {
        if (m_site)
            m_site->Stop();
        m_site = std::make_unique<CTestVideoSite>(proxy);
        QVERIFY(m_site->Start());
        QVERIFY(m_site->AddVideo(TSiteVideo{kVideo, "answer_clipvane001.txt", "watch_clipvane001.html",
                                            "thumbnail.png",
                                            {Generated("22", kFileSize), Generated("43", 5000, "video/webm")}}));
        QVERIFY(m_site->AddVideo(TSiteVideo{kPageOnly, "answer_no_files.txt", "watch_clipvane002.html", "",
                                            {Generated("18", 1000), Generated("43", 2000, "video/webm")}}));
        QVERIFY(m_site->AddVideo(TSiteVideo{kUnavailable, "answer_no_files.txt", "watch_error_unavailable.html", "",
                                            {}}));
        auto& s = m_host->Settings();
        s.SetString(tarvell::names::kNetProxyServer, tarvell::util::Utf8ToWide(m_site->GetProxyHost()));
        s.SetInt(tarvell::names::kNetProxyPort, m_site->GetProxyPort());
    }

protected slots:
    void init()
    {
        m_fakes = std::make_unique<maintest::CDesktopFakes>();
        m_host = std::make_unique<maintest::CTestHost>();
        m_environment = std::make_unique<maintest::CTestEnvironment>();
        m_outputDir = MakeTestFolder(QStringLiteral("videos"));
        StartSite();
        auto& s = m_host->Settings();
        s.SetBool(tarvell::names::kUseSystemNetSettings, false);
        s.SetBool(tarvell::names::kUseNetProxy, true);
        s.SetString(tarvell::names::kOutputDir, m_outputDir.toStdWString());
        s.SetULong(tarvell::names::kNumberOfDownloadThreads, 4);
        s.SetBool(tarvell::names::kShowConfirmDialogToStopDownload, false);
    }

    void cleanup()
    {
        m_dlg.reset();
        m_engine = nullptr;
        m_relay.reset();
        m_site->Stop();
        m_site.reset();
        m_fakes.reset();
        m_environment.reset();
        m_host.reset();
    }
};

} // namespace maintest
