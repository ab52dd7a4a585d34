#pragma once
// The program's main window: takes a video page address, shows what the site
// says about the video, lets the user pick a file and downloads it in
// sections, with progress, sound, a desktop alert and an optional power-off.
//
// Threads
// - The user-interface thread owns every widget and runs the handlers.
// - Request thread 1 recognises the address (its callbacks run on it), 10
//   probes the listed files' sizes, 100 starts or stops an operation.
// - The content downloader prepares on its step thread and reports on its
//   event thread.
// Workers never touch a widget, never ask the user and never wait for the
// user-interface thread: they read and write the state record (one short
// step under its lock each time) and post a private message (main_messages.h)
// whose handler updates the widgets. What they need from the widgets (the
// output folder and section texts) is copied into the record on the
// user-interface thread whenever it changes.
// Locks: the state record's, the proxy record's and the estimator's are each
// taken alone and never held while calling out. The start lock makes the
// engine's Start and a whole stop (StopOperation, and for a download its
// claim) one step each, whether the stop ends a download or a recognition:
// it is taken before the state record's and held across the engine's Start
// and StopOperation, which never call back into code that takes it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPointer>

#include "app/controls/desktop_alert_wnd.h"
#include "app/controls/drop_files_callback.h"
#include "app/main/http_file_info_downloader.h"
#include "app/main/main_dlg_engine.h"
#include "app/main/main_dlg_host.h"
#include "core/general/item_id_generator.h"
#include "core/io/segment_stream_file.h"
#include "core/mail/email_sender_callback.h"
#include "core/settings/settings_advise_sink.h"
#include "core/sys/locked_value.h"
#include "core/sys/safe_data_holder.h"
#include "core/thread/request_thread.h"
#include "download/http/http_downloader.h"
#include "download/web/download_statistics.h"
#include "localisation/culture/culture_advise_sink.h"
#include "platform/error/win32_error.h"
#include "recognition/dwnld/media_file.h"
#include "recognition/dwnld/media_item.h"
#include "recognition/dwnld/url_list.h"
#include "recognition/dwnld/url_processor.h"
#include "recognition/dwnld/url_recognizer_callback.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTextEdit;
class CComboBoxUrlCtrl;
class CCustomToolTipCtrl;
namespace tarvell::mfc {
class CComboBoxFileCtrl;
class CGdiPicBoxForFileCtrl;
class CStaticExCtrl;
class CDesktopAlertWnd;
} // namespace tarvell::mfc

class CMainDlg : public QDialog,
                 public tarvell::i18n::CCultureAdviseSink,
                 public tarvell::settings::CSettingsAdviseSink,
                 public tarvell::dwnld::CUrlRecognizerCallback,
                 public tarvell::web::CBaseWebContentDownloaderCallback,
                 public tarvell::mfc::CDropFilesCallback,
                 public tarvell::mail::CEmailSenderCallback {
    Q_OBJECT
public:
    // Control ids, kept as the widgets' object names.
    enum : int {
        IDC_LABEL_URL = 1001,
        IDC_LABEL_OUTPUT_DIR = 1002,
        IDC_URL = 1003,
        IDC_DOWNLOAD = 1004,
        IDC_PROGRESS = 1005,
        IDC_OUTPUT_DIR = 1006,
        IDC_SETTINGS = 1007,
        IDC_STATUS = 1008,
        IDC_REPORT_BUGS = 1010,
        IDC_SHOW_LOGS = 1012,
        IDC_INFO = 1014,
        IDC_FILES = 1020,
        IDC_LABEL_FILES = 2021,
        IDC_THUMBNAIL = 2022,
        IDC_LABEL_SECTIONS = 2024,
        IDC_SEPARATOR = 2028,
        IDC_SECTIONS = 2032,
        IDC_SECTIONS_SPIN = 2035,
        IDC_DOWNLOAD_IMMEDIATELY = 2036,
        IDC_SHUTDOWN = 2038,
        IDC_BROWSE_OUTPUT_DIR = 3121,
        IDC_OPEN_OUTPUT_DIR = 3122,
        IDC_OPEN_URL = 3123,
        IDC_PASTE = 3124,
    };
    // States of the current operation.
    enum : int {
        kStateNone = 0,
        kStateRecognizing = 1,
        kStateRecognitionStopped = 2,
        kStateRecognized = 4,
        kStateDownloading = 11,
        kStateDownloadStopped = 12,
        kStateDownloadFailed = 13,
        kStateDownloadComplete = 14,
    };
    // Module codes of the window's own failures.
    enum : std::uint32_t {
        kModNoFileToDownload = 11006,
        kModOutputFile = 11012,
    };
    // Request codes of thread 100: toggle the operation, or stop a running
    // download the user has confirmed stopping.
    enum : std::uint32_t {
        kRequestToggle = 0,
        kRequestStopDownload = 1,
    };
    static constexpr std::int64_t kProgressRangeStep = 15000000;
    // The thumbnail is held whole in memory and in the Temp folder: it gets
    // the recognizer's cap on the answer and the page.
    static constexpr std::uint64_t kMaxThumbnailSize = 4u << 20;
    static constexpr int kHistoryLimit = 256;
    static constexpr int kAlertMilliseconds = 3000;
    static constexpr const wchar_t* kSupportAddress = L"support@clipvane.example";
    static constexpr const wchar_t* kSupportFirstName = L"Support Team";

    struct _TCurrState {
        int state = kStateNone;
        std::wstring url;
        std::wstring outputPath;
        std::wstring imagePath;
        std::wstring errorText;
        tarvell::dwnld::TMediaItem item;
        std::vector<tarvell::dwnld::TMediaFile> files;
        std::uint64_t sizedFileId = 0;
        int selectedFile = -1;
        std::int64_t bytesWritten = 0;
        double averageSpeed = 0;
        std::int64_t totalBytes = 0;
        std::int64_t progressRange = kProgressRangeStep;
        TResult error = 0;
        std::uint32_t error2 = 0;
        bool downloadImmediately = false;
        bool imageReady = false;
        // Counts recognition requests; results of an older one are dropped.
        std::uint64_t generation = 0;
        // The address the last recognition took from the pasted text.
        std::wstring recognizedUrl;
        // From StartFileDownload until the final state is shown; set in one
        // step with outputPath, so a stop never takes an earlier file's path.
        bool downloadActive = false;
        // The engine has reported the end of this download. From then on its
        // file is no longer partial, and a stop or a close leaves it alone.
        bool downloadEnded = false;
        // Copies of the output-folder and section boxes for the workers.
        std::wstring outputDirText;
        std::wstring sectionText;
        bool hasSectionBox = false;
        // The thumbnail, decoded by the recognizer thread.
        QImage thumbnail;
        // A thumbnail address of this recognition refused as too large; it is
        // not asked for again.
        std::wstring refusedImageUrl;
    };
    struct _TNetProxyData {
        tarvell::web::TNetProxy proxy;
        bool refresh = true;
    };

    CMainDlg(CMainDlgHost& host, CMainDlgEnvironment& environment = GetSystemEnvironment(),
             TMainDlgEngine engine = MakeMainDlgEngine(), QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Builds the window's state from the settings and starts the request
    // threads; the constructor calls it.
    bool OnInitDialog();
    void FillUrlList();

    // Commands.
    void OnPasteUrl();
    void PasteUrlFromClipboard();
    void PasteUrl(const std::wstring& text);
    void OnOpenUrl();
    void OnDownload();
    void OnStartKey();
    void OnSettings();
    void OnBrowseOutputDir();
    void OnReportBugs();
    void OnShowLogs();
    void OnOpenOutputDir();
    void OnDownloadImmediately();
    void OnShutdownAfterComplete();
    void OnUrlEditChange();
    void OnUrlSelChange();
    void OnFileSelChange();
    void OnAbout();

    // Starting work.
    void StartRecognizer();
    void StartFileDownload();
    bool MakeOutputPath(std::wstring& fileUrl, std::int64_t& size, std::wstring& path);
    bool GetOutputDir(std::wstring& folder);
    std::uint32_t GetSectionCount();
    void SplitIntoSections();

    // File list.
    void ClearFileList();
    void InsertFileEntry(int position, const tarvell::dwnld::TMediaFile& file);
    void RebuildFileList();
    bool UpdateFileListEntry(const tarvell::dwnld::TMediaFile& file);
    bool FindFileListEntry(const tarvell::dwnld::TMediaFile& file, int& position);
    bool SelectFileListEntry(std::uint64_t fileId);
    bool IsFileSelected();
    bool SetFileSize(std::uint64_t fileId, std::int64_t size);
    // The automatic choice by preferred format and frame size; never negative.
    static int SelectFileToDownload(const std::vector<tarvell::dwnld::TMediaFile>& files, int preferredFormat,
                                    int preferredFrame);

    // Final state, thumbnail, proxy.
    void ShowFinalState();
    std::wstring MakeErrorText(const wchar_t* fallback, std::uint32_t systemCode, std::uint32_t moduleCode,
                               std::uint32_t secondModuleCode);
    void ShowDesktopAlert(const std::wstring& text);
    void EnableUrlInput(bool enable);
    bool DownloadThumbnail(const std::wstring& address);
    void PostShowThumbnail();
    void GetNetProxy(tarvell::web::TNetProxy& proxy, bool refreshAllowed);
    void UpdateProxySettings();

    // Texts and view.
    void UpdateCultureTexts();
    void ApplyViewSettings();

    // Request thread bodies.
    void RunUrlRecognizer(std::uint32_t code);
    void RunFileSizeProcessor(std::uint32_t code);
    void RunStartStopListener(std::uint32_t code);

    // CCultureAdviseSink, CSettingsAdviseSink
    void OnCultureChanged(std::uint32_t lcid, std::int32_t value) override;
    void OnSettingsChanged(std::int32_t code) override;
    // CUrlRecognizerCallback
    void OnRecognizeBegin(std::uint64_t ownerId, int mode) override;
    void OnRecognizeEnd(std::uint64_t ownerId, int mode) override;
    void OnItemBegin(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int mode) override;
    void OnItemEnd(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int mode) override;
    void OnItemNotify(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int code) override;
    void OnItemError(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, TResult result) override;
    // CBaseWebContentDownloaderCallback
    bool OnPrepare() override;
    void OnStart() override;
    void OnStop() override;
    void OnPause() override;
    void OnResume() override;
    void OnComplete(TResult result) override;
    void OnError(TResult result) override;
    void OnProgress(const tarvell::web::TWebContentProgress* progress) override;
    // CDropFilesCallback
    void OnFileDropped(int cookie, const wchar_t* path) override;
    void OnPathEntered(int cookie, const wchar_t* text) override;
    // CEmailSenderCallback
    void OnSendComplete(const TResult* result) override;

    // Access for tests and the application.
    _TCurrState GetState() const { return m_state.Get(); }
    tarvell::sys::CSafeDataHolder<_TCurrState>& StateHolder() { return m_state; }
    tarvell::web::CBaseWebContentDownloader* GetContentDownloader() { return m_engine.contentDownloader.get(); }
    tarvell::web::TNetProxy GetProxyRecord() const { return m_proxy.Get().proxy; }
    QWidget* GetControl(int id) const;
    tarvell::mfc::CDesktopAlertWnd* GetAlertWindow() const { return m_alertWnd; }
    bool IsClosing() const { return m_closing.Get(); }

signals:
    // Emitted after a private message was handled (for observers and tests).
    void messageHandled(unsigned message);
    void finalStateShown(int state);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    template <int N>
    class CRequestEntry : public tarvell::thread::CRequestThreadFunction<N>,
                          public tarvell::thread::CRequestThreadCallback<N> {
    public:
        using TBody = void (CMainDlg::*)(std::uint32_t);
        CRequestEntry(CMainDlg& dlg, TBody body, const wchar_t* started, const wchar_t* finished)
            : m_dlg(dlg), m_body(body), m_started(started), m_finished(finished)
        {
        }
        void OnRequest(std::uint32_t code) override { (m_dlg.*m_body)(code); }
        void OnThreadStart() override { m_dlg.LogTraceLine(m_started); }
        void OnThreadFinish() override { m_dlg.LogTraceLine(m_finished); }

    private:
        CMainDlg& m_dlg;
        TBody m_body;
        const wchar_t* m_started;
        const wchar_t* m_finished;
    };

    void BuildControls();
    void ConnectControls();
    void BuildFormatImages();
    bool AddFormatImage(int bitmapId, int formatId, int& nextIndex);
    void Post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    void Dispatch(std::uint32_t message, std::uintptr_t wParam);
    void CloseWindow();
    // Every worker, then StopOperation.
    void StopWorkers();
    // Ends the recognition, the size probe of a download, the thumbnail and
    // the download, and closes the output file.
    void StopOperation();
    void CloseOutputFile();
    void RemoveOutputFile(const std::wstring& path);
    // After the engine was stopped: true, with the download's path, when the
    // engine had not reported its end, so the stop ended it (state 12); false
    // when it had ended by itself and its file must stay. A stop that may
    // meet StartFileDownload stops and claims under the start lock.
    bool ClaimStop(std::wstring& path);
    bool IsDownloadActive();
    bool IsCurrentGeneration() const;
    void ApplyCookies(tarvell::web::CBaseWebHeaders* headers, const std::wstring& fileUrl,
                      const tarvell::dwnld::TMediaItem& item);
    std::uint32_t CreateOutputFile(std::wstring& path, std::int64_t size);
    // The download's table is one section whose end is not known.
    bool HasOpenEndedSection();
    void SetDownloadButton(unsigned textId, const wchar_t* text, int imageId);
    // Shows text() in the status line and keeps text so that a language
    // change shows it again in the new language.
    void ShowStatus(std::function<QString()> text, std::uint32_t color);
    void ShowVideoInfo(const tarvell::dwnld::TMediaItem& item, std::size_t files, const std::wstring& errorText);
    void LogTraceLine(const wchar_t* text);
    void FireListener();
    // Signals a request thread: 0, or the system code of the failure; a
    // thread that is not running could never take the request, as a
    // closed event handle could not (6).
    template <int N>
    static std::uint32_t FireRequest(tarvell::thread::CRequestThread<N>& thread, std::uint32_t code)
    {
        if (!thread.IsRunning() || !thread.Request(code))
            return tarvell::platform::kWinInvalidHandle;
        return 0;
    }
    // The ERROR line of a failed FireRequest: the prefix, the code and its
    // system text.
    void LogFireFailure(const wchar_t* prefix, std::uint32_t code);

    // Message handlers.
    void OnUrlRecognizerStarted();
    void OnUrlItemProcessed();
    void OnUrlProcessed();
    void OnUrlRecognizerFailed();
    void OnDownloaderStarted();
    void OnDownloaderStopped();
    void OnDownloaderPaused();
    void OnDownloaderResumed();
    void OnDownloaderFinished();
    void OnDownloaderFailed();
    void OnDownloaderProgress();
    void OnStartUrlRecognizer();
    void OnStartDownloader();
    void OnAutoStartDownloader();
    void OnUpdateOutputDir();
    void OnUpdateThumbnail();
    void OnUpdateVideoInfo();
    void OnClearUrlList();
    void OnReloadUrlList();
    void OnUpdateFileEntry(std::uintptr_t fileId);
    void OnEnableDownloadButton(std::uintptr_t enable);
    void OnAlertWindowClosed();

    // Settings reads with the defaults the window uses when a read fails.
    bool ReadBool(const wchar_t* name, bool fallback);
    std::int32_t ReadInt(const wchar_t* name, std::int32_t fallback);
    std::uint32_t ReadULong(const wchar_t* name, std::uint32_t fallback);
    std::wstring ReadString(const wchar_t* name);
    tarvell::logger::CLoggerBase* Logger() { return m_host.GetLogger(); }

    CMainDlgHost& m_host;
    CMainDlgEnvironment& m_environment;

    QIcon m_icon;
    CCustomToolTipCtrl* m_toolTips = nullptr;
    tarvell::mfc::CStaticExCtrl* m_labelUrl = nullptr;
    tarvell::mfc::CStaticExCtrl* m_labelOutputDir = nullptr;
    tarvell::mfc::CStaticExCtrl* m_labelFiles = nullptr;
    tarvell::mfc::CStaticExCtrl* m_labelSections = nullptr;
    CComboBoxUrlCtrl* m_urlBox = nullptr;
    tarvell::mfc::CComboBoxFileCtrl* m_outputDirBox = nullptr;
    QComboBox* m_fileList = nullptr;
    QLineEdit* m_sectionBox = nullptr;
    QSpinBox* m_sectionSpin = nullptr;
    QTextEdit* m_statusLine = nullptr;
    QProgressBar* m_progress = nullptr;
    QTextEdit* m_infoBox = nullptr;
    tarvell::mfc::CGdiPicBoxForFileCtrl* m_thumbnail = nullptr;
    QCheckBox* m_downloadImmediatelyBox = nullptr;
    QCheckBox* m_shutdownBox = nullptr;
    QPushButton* m_pasteButton = nullptr;
    QPushButton* m_openUrlButton = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_openDirButton = nullptr;
    QPushButton* m_downloadButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_reportBugsButton = nullptr;
    QPushButton* m_showLogsButton = nullptr;
    QAction* m_aboutAction = nullptr;
    QPointer<tarvell::mfc::CDesktopAlertWnd> m_alertWnd;
    // What the Download button and the status line show, by string id or as
    // the maker of the text, so that UpdateCultureTexts can show it again.
    unsigned m_downloadCaptionId = 100032;
    const wchar_t* m_downloadCaption = L"Recognize URL";
    std::function<QString()> m_statusText;
    std::uint32_t m_statusColor = 0;
    std::vector<QIcon> m_formatImages;
    std::map<int, int> m_formatToImage;
    bool m_hasImageList = false;

    tarvell::sys::TLockedValue<bool> m_closing{false};
    std::atomic<bool> m_windowExists{false};
    bool m_closed = false;
    // The generation that thread 1 is recognising; read by its callbacks.
    tarvell::sys::TLockedValue<std::uint64_t> m_runningGeneration{0};

    CRequestEntry<1> m_entry1;
    CRequestEntry<10> m_entry10;
    CRequestEntry<100> m_entry100;
    tarvell::thread::CRequestThread<1> m_thread1;
    tarvell::thread::CRequestThread<10> m_thread10;
    tarvell::thread::CRequestThread<100> m_thread100;
    tarvell::io::COSegmentStreamFile m_outputFile;
    tarvell::general::CItemIdGenerator m_idGenerator;
    tarvell::dwnld::CUrlList m_urlList;
    tarvell::dwnld::CUrlProcessor m_urlProcessor;
    tarvell::http::CHttpDownloader m_thumbnailDownloader;
    apputil::CHttpFileInfoDownloader m_startSizeDownloader;
    apputil::CHttpFileInfoDownloader m_listSizeDownloader;
    TRegisteredRecognizers m_recognizers;
    tarvell::sys::CSafeDataHolder<_TCurrState> m_state;
    std::unique_ptr<CBugReportMailer> m_mailer;
    tarvell::sys::CSafeDataHolder<_TNetProxyData> m_proxy;
    // Reset on the step thread, read on the UI thread, cleared on the event
    // thread: always under its lock.
    std::mutex m_estimatorLock;
    tarvell::web::CRemainingTimeEstimator m_estimator;
    bool m_estimatorReset = false;
    // StartFileDownload's last look at the state and the engine's Start, and
    // a stop's StopOperation and claim, each in one step.
    std::mutex m_startLock;
    // Last, so it is destroyed first: its threads call this window back
    // until it has ended, and every member they use still lives then.
    TMainDlgEngine m_engine;
};
