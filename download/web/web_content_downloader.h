#pragma once
// CWebContentDownloader: one resource fetched in parallel byte-range sections
// into one output written at offsets.
//
// Contract
// - The client sets the section table, a downloader factory, a section
//   initializer, an output and a callback, then calls Start. Setters and
//   Start are refused with {module 6} while a download is in progress; only
//   the client's OnPrepare may set up the table and the output of the
//   download that is starting.
// - Each section's request runs on its own pool worker and only fills the
//   section downloader's memory pipe. The step thread alone writes the
//   output, at each section's offset, never past a section's last byte. It
//   runs every 300 ms, when a command is posted and when a section request
//   ends; it restarts broken sections from their first unwritten byte and
//   decides when the download is over.
// - A section counts as done only when all its bytes are written, or, for
//   an open-ended section, when the file has ended: an answer that runs to
//   the end of the file completed, or the server has nothing past the
//   section's first byte. An answer that ends short, or a piece of a file of
//   unknown size, that moved the section on is followed at once by a
//   request for the rest; only answers that fail or bring nothing spend the
//   restart budget, which every Start renews. Only the answer of the request
//   a section launched last is checked (CheckSectionAnswer), and one that
//   does not fit is never written; nothing past its own last byte is.
// - Events reach the callback in order on the event thread (OnPrepare alone
//   runs on the step thread). When the queue is nearly full only progress
//   events are dropped. Each download's end (kind 5) reaches the client
//   once, before any event of the next download, even when the next Start
//   came first; HasFailed answers for the download whose end the client has
//   not yet received.
// - Stop mutes events, ends the step thread, cancels every running request,
//   waits for the pool and only then destroys the section downloaders. Then
//   it waits until no callback of the stopped download runs: once Stop has
//   returned, none runs or will run, so the client may free what its
//   callbacks use. The events of a running download are dropped. A
//   download that had already ended on its own (its end queued, IsRunning
//   false) keeps them: they are delivered, up to its end, before Stop
//   returns. Stop called from a callback cannot wait for the callback it
//   runs in: it drops every queued event, ended or not, and returns while
//   that callback goes on; no later callback of that download runs, and
//   that callback may Start the next download. Stop waits without the start
//   lock, so a callback may call Stop or Start meanwhile; its caller must
//   hold nothing a callback waits for. Until that wait is over, every Start,
//   from a callback or any other thread, is refused with {module 6} as while
//   running and changes nothing: once Stop has returned nothing of this
//   object runs, whoever started it. A Stop with no callback to wait for
//   does not wait and refuses no Start; a Start after Stop returned runs as
//   usual. Stop must not be called from OnPrepare or from the step thread.
//   Start and Stop exclude each other, so they may come from two threads.
//   The destructor stops as Stop does.
// - Pause cancels the running section requests and keeps what they wrote
//   (kind 3); Resume requests the rest of every unfinished section (kind 4).
//   A request that a pause cancelled or kept from beginning is no failure:
//   it is never judged by an answer and is resumed without a restart count.
//
// Lock order: in each line the first lock may be held while the others are
// taken, never the other way round.
// - the start lock, then any other;
// - the table lock, then the launch lock, the generation lock (the step
//   marks the download failed while it holds a section's row), the muted
//   flag's lock, the pool's, the section downloaders' and the factory's and
//   the output's holders;
// - the room lock, then the generation lock or the muted flag's;
// - the launch lock, then the muted flag's;
// - the generation lock, then the muted flag's, the in-progress flag's or
//   the event queue's lock.
// The byte-count, statistic and command locks are taken under the start lock
// or alone. No lock of this object is held while the callback runs, and an
// event is never queued with the table lock held.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings_store.h"
#include "core/sys/locked_value.h"
#include "core/sys/safe_data_holder.h"
#include "core/thread/queue_processor.h"
#include "core/thread/repeat_thread.h"
#include "core/thread/threads_pool.h"
#include "download/web/base_web_content_downloader.h"
#include "download/web/download_statistics.h"

namespace tarvell::web {

// Module codes of the content downloader.
enum : std::uint32_t {
    kModContentNoSection = 16004,
    kModContentBadRanges = 16005,
    kModContentNoTotal = 16006,
    kModContentCountMismatch = 16007,
    kModContentCreateDownloader = 16008,
    kModContentBuffer = 16009,
    kModContentStepThread = 16010,
    kModContentEventThread = 16011,
    kModContentPoolStart = 16012,
    kModContentPoolAdd = 16013,
    kModContentPoolWake = 16014,
    kModContentPost = 16015,
    kModContentSectionFailed = 16016,
    kModContentSectionRestart = 16017,
    kModContentPrepareRefused = 16018,
    // Moving a section's bytes: the pipe could not be read / the output took nothing.
    kModContentPipeRead = 40,
    kModContentOutputWrite = 41,
};

class CWebContentDownloader : public CBaseWebContentDownloader,
                              public tarvell::thread::CRepeatThreadFunction<100>,
                              public tarvell::thread::CRepeatThreadCallback<100>,
                              public tarvell::thread::CThreadsPoolFunction<200, local::_TWebContentDownloadObject>,
                              public tarvell::thread::CQueueProcessorFunction<300, local::_TWebContentDownloadCallback> {
public:
    struct _TNumberOfBytes {
        std::int64_t totalBytes = 0;
        std::int64_t bytesWritten = 0;
    };

    static constexpr std::size_t kMaxPendingEvents = 4056;
    static constexpr std::int32_t kStepIntervalMs = 300;
    static constexpr std::uint32_t kDefaultRestartLimit = 128;
    static constexpr std::uint32_t kMaxRestartLimit = 1000;
    // The least time between a failed section request and its restart is
    // the option web_delay_between_attempts, at most this; a larger value
    // leaves one step interval, as a restart limit above its bound leaves
    // the default, so that a failing section always comes to an end.
    static constexpr std::uint32_t kMaxRestartDelayMs = 60000;
    static constexpr std::uint32_t kDefaultBufferSize = 65535;
    static constexpr std::uint32_t kMaxBufferSize = 16777214;
    // Section bodies held in memory: this much for the whole download, at
    // least the lower bound and at most the upper one per section.
    static constexpr std::uint64_t kHeldBodyBudget = 16ull << 20;
    static constexpr std::uint64_t kMinSectionBody = 64ull << 10;
    static constexpr std::uint64_t kMaxSectionBody = 4ull << 20;

    CWebContentDownloader();
    ~CWebContentDownloader() override;
    CWebContentDownloader(const CWebContentDownloader&) = delete;
    CWebContentDownloader& operator=(const CWebContentDownloader&) = delete;

    tarvell::settings::CSettingsProvider* GetOptions() override { return m_options.get(); }
    tarvell::settings::CSettingsChanger* GetOptionsChanger() override { return m_options.get(); }
    void GetCredentials(TNetCredentials& credentials) const override;
    void GetProxy(TNetProxy& proxy) const override;
    std::uint32_t GetSectionCount() const override;
    void GetSection(std::uint32_t index, std::int64_t& firstByte, std::int64_t& lastByte,
                    std::int64_t& bytesWritten) const override;
    TResult SetCredentials(TResult& result, const TNetCredentials& credentials) override;
    TResult SetProxy(TResult& result, const TNetProxy& proxy) override;
    TResult SetSectionCount(TResult& result, std::uint32_t count, std::int64_t totalBytes) override;
    TResult SetSection(TResult& result, std::uint32_t index, std::int64_t firstByte, std::int64_t lastByte) override;
    TResult SetCallback(TResult& result, CBaseWebContentDownloaderCallback* callback) override;
    TResult SetDownloaderFactory(TResult& result, CBaseWebDownloaderFactory* factory) override;
    TResult SetChunkInitializer(TResult& result, CBaseWebFileChunkInitializer* initializer) override;
    TResult SetOutputStream(TResult& result, tarvell::io::COSegmentStreamBase<char>* stream) override;
    TResult Start(TResult& result) override;
    TResult Pause(TResult& result) override;
    TResult Resume(TResult& result) override;
    TResult Stop(TResult& result) override;
    // True from Start until the download has ended or was stopped, and while
    // any pool worker runs. Its end event may still be on its way: it is
    // queued by the time this turns false.
    bool IsRunning() const override;
    bool HasFailed() const override;
    bool IsStarted() const override;
    TDwnldStatus GetStatus() const override;
    TDwnldStatus GetSectionStatus(std::uint32_t index) const override;
    std::int64_t GetDownloadedBytes() const override;
    std::int64_t GetSectionDownloadedBytes(std::uint32_t index) const override;
    void GetStatistic(TDwnldStatistic& statistic) const override;
    void GetSectionStatistic(std::uint32_t index, TDwnldStatistic& statistic) const override;

    // The restart count of a section (0 for an index out of range).
    std::int32_t GetSectionRestartCount(std::uint32_t index) const;

protected:
    // What a section's answer means for the bytes in its pipe.
    enum class TSectionAnswer {
        kPending,  // no answer yet
        kAccepted, // its bytes belong at the section's offset
        kRetry,    // a passing failure: request the section again
        kRefused,  // never usable: the section fails for good
        kEnd,      // the file ends at the section's first byte: it is complete
    };
    // What a check starts from and what it finds beside its verdict.
    struct TSectionCheck {
        // The file's size as far as this download knows it, -1 while
        // unknown. A check that learns it sets it; the download keeps it.
        std::int64_t fileSize = -1;
        TResult error = 0;          // the failure of a retry or a refusal
        std::int64_t lastByte = -1; // the answer's last byte; -1: it runs to the end of the file
    };
    // Judges the answer of a section request that has its response headers.
    // `row` holds the range that was asked for; `singleSection` is true when
    // the download has one section. An accepted answer that tells where an
    // open-ended section ends may close the row's range (set its last byte),
    // so that an answer ending short of it is not taken for the whole
    // section. The base accepts every answer.
    virtual TSectionAnswer CheckSectionAnswer(local::_TWebContentDownloadObject& row, bool singleSection,
                                              CBaseWebDownloader& downloader, TSectionCheck& check);
    std::int64_t GetTotalBytesHeld() const;
    // Bounds what a section request may hold in memory before the step has
    // written it: the request waits while `limit` bytes are held, and should
    // call WakeStep when it passes half of that. Called on the pool worker
    // before each section request. The base has no way to bound a request.
    virtual void BoundSectionBody(CBaseWebDownloader& downloader, std::uint64_t limit);
    // Runs a step soon, from any thread; a pending command is kept.
    void WakeStep();
    // Stop, then the event thread. A derived class calls it first in its
    // destructor: no thread of this object may call into it while it is
    // being taken apart.
    void Shutdown();

    // Repeat thread (instance 100): the step.
    std::int32_t OnRepeat(std::uint32_t code) override;
    void OnThreadStart() override {}
    void OnThreadFinish() override {}
    // Pool (instance 200): one section request.
    void Process(local::_TWebContentDownloadObject* row) override;
    // Event queue (instance 300): one event to the callback.
    void Process(local::_TWebContentDownloadCallback* event) override;

private:
    // What the step knows of a section's current request, beside its row.
    struct TRowRun {
        std::atomic<std::uint32_t> launched{0}; // requests handed to the pool
        std::atomic<std::uint32_t> ended{0};    // requests the workers are done with
        std::atomic<std::uint32_t> begun{0};    // the launch whose request a worker began last
        TSectionAnswer answer = TSectionAnswer::kPending;
        TResult answerError = 0;
        std::int64_t answerLast = -1; // the answer's last byte; -1: to the end of the file
        bool aborted = false;   // cancelled because its answer is unusable
        bool paused = false;    // cancelled by Pause, or kept from beginning; resumed without a restart count
        bool held = false;      // waits for Resume
        bool done = true;       // complete, abandoned, or not part of this download
        std::uint32_t launchTick = 0; // when its request was handed to the pool
    };
    // What an ended request that left its section unfinished calls for.
    struct TRequestEnd {
        bool complete = false; // an open-ended section whose request ran to the end of the file
        bool retry = false;
        bool progress = false; // it moved the section on: asked for again at once, uncounted
        TResult error = 0;
    };
    struct TStepState;

    // {module 6} while running; else stores the value.
    template <typename T>
    TResult SetUnlessRunning(tarvell::sys::CSafeDataHolder<T>& holder, const T& value);
    // True when a setter must refuse: a download is in progress and the
    // caller is not the client's OnPrepare.
    bool IsSetupClosed() const;
    // What a Stop waits for once it has let go of the start lock.
    struct TStopWait {
        bool waits = false;           // not from a callback, and a callback to wait for
        bool deliverEnd = false;      // the events of an ended download go on
        std::uint64_t generation = 0; // the stop epoch that was stopped
    };
    TResult StopLocked(TStopWait* wait = nullptr);
    // Under m_generationLock: a callback of the stopped download runs, or
    // an ended download's events are still queued.
    bool DeliveryPending(const TStopWait& wait) const;
    void AwaitDelivery(const TStopWait& wait);
    bool StartSections();
    bool CheckSections() const;
    void ReleaseSectionDownloaders();
    void PrepareSectionDownloader(const local::_TWebContentDownloadObject& row, CBaseWebDownloader& downloader);
    TResult WriteSectionData(tarvell::io::CIStreamBase<char>& pipe, std::int64_t offset, std::int64_t limit,
                             std::int64_t& moved);
    void StepRow(std::size_t index, TStepState& step);
    // The parts of StepRow, under the table lock.
    void AddSectionCounts(CBaseWebDownloader& downloader, TStepState& step);
    void MoveSectionData(local::_TWebContentDownloadObject& row, TRowRun& run, bool open, TStepState& step);
    void WriteAnswer(local::_TWebContentDownloadObject& row, const TRowRun& run,
                     tarvell::io::CIStreamBase<char>& pipe, TStepState& step);
    void ReviewEndedSection(std::size_t index, bool begun, TStepState& step);
    void ResumePaused(std::size_t index, TStepState& step);
    // True when the download is paused: the section is held for Resume.
    bool HoldWhilePaused(TRowRun& run, TStepState& step);
    void RetryOrFail(std::size_t index, TStepState& step);
    TRequestEnd JudgeEndedRequest(const local::_TWebContentDownloadObject& row, const TRowRun& run) const;
    bool LaunchRow(std::size_t index, local::_TWebContentDownloadObject& row);
    void RestartRow(std::size_t index, bool counted, TStepState& step);
    void FailRow(std::size_t index, TResult error, TStepState& step);
    void PauseSections();
    void ResumeSections(TStepState& step);
    void ShutdownSections(TResult* firstError);
    void DiscardPipe(tarvell::io::CIStreamBase<char>& pipe);
    std::uint32_t PostCommand(TDwnldCmdType command);
    void QueueEvent(std::int32_t kind, TResult result = 0, std::uint64_t bytes = 0, double speed = 0);
    void QueueEvents(std::vector<local::_TWebContentDownloadCallback>& events);
    // Adds the event tagged with the current download; false when full.
    bool AddEvent(const local::_TWebContentDownloadCallback& event);
    bool IsMuted() const { return m_muted.Get(); }
    bool IsPaused() const;
    void SetFailed();
    static std::uint32_t NowMs();

    tarvell::sys::CSafeDataHolder<CBaseWebDownloaderFactory*> m_factory{nullptr};
    tarvell::sys::CSafeDataHolder<CBaseWebFileChunkInitializer*> m_initializer{nullptr};
    tarvell::sys::CSafeDataHolder<CBaseWebContentDownloaderCallback*> m_callback{nullptr};
    tarvell::sys::CSafeDataHolder<tarvell::io::COSegmentStreamBase<char>*> m_output{nullptr};
    tarvell::sys::TLockedValue<bool> m_muted{false};
    tarvell::sys::CSafeDataHolder<std::uint32_t> m_sectionCount{0};
    tarvell::sys::CSafeDataHolder<_TNumberOfBytes> m_bytes;
    tarvell::sys::CSafeDataHolder<TNetProxy> m_proxy;
    tarvell::sys::CSafeDataHolder<TNetCredentials> m_credentials;
    tarvell::sys::CSafeDataHolder<TDwnldStatistic> m_statistic;
    std::uint32_t m_startTick = 0;        // step thread only
    std::uint32_t m_progressTick = 0;     // step thread only
    std::int64_t m_progressBytes = 0;     // step thread only: bytes since the last progress event
    std::int32_t m_restartLimit = kDefaultRestartLimit;
    std::uint32_t m_restartDelay = kStepIntervalMs; // least time between a failed request and its restart
    // Step thread only: the size answers are checked against, under the
    // table lock, so the byte-count lock is never taken there.
    std::int64_t m_fileSize = -1;
    tarvell::sys::CSafeDataHolder<std::vector<local::_TWebContentDownloadObject>> m_table;
    std::unique_ptr<TRowRun[]> m_runs;    // one per row while a download runs; under the table lock
    std::size_t m_runCount = 0;
    bool m_singleSection = false;
    std::uint64_t m_sectionBodyLimit = kMaxSectionBody; // set before the pool starts
    bool m_sectionsStarted = false;       // step thread only: the start command was taken
    std::vector<char> m_buffer;           // step thread only
    CSpeedHistory m_speedHistory;         // step thread only
    std::unique_ptr<tarvell::settings::CSettingsStore> m_options;

    // From Start until the download ends or is stopped.
    tarvell::sys::TLockedValue<bool> m_inProgress{false};
    // Held by Start and Stop for their whole run, but for a Stop's wait for
    // the client.
    std::mutex m_startLock;
    // Stops in that wait; Start is refused while any is. Raised under the
    // start lock, so a Start either sees it or came before that Stop.
    std::atomic<int> m_stopsWaiting{0};
    // The step thread while it runs the client's OnPrepare.
    std::atomic<std::thread::id> m_preparingThread{};

    // Workers decide to run a request under this lock, so that once Stop or
    // Pause has set its flag no new request begins; m_active counts requests
    // that may still run.
    mutable std::mutex m_launchLock;
    std::condition_variable m_launchCv;
    bool m_paused = false;
    bool m_launchClosed = false; // the download is being shut down
    std::int32_t m_active = 0;

    // Commands in order; a wake of the step thread carries none.
    std::mutex m_commandLock;
    std::deque<TDwnldCmdType> m_commands;

    // The stop epoch each queued event was queued in, in queue order: events
    // queued before a Stop of a running download are never delivered, even
    // after a new Start. A Start alone drops nothing. Only the step thread
    // queues, so the order is the queue's.
    mutable std::mutex m_generationLock;
    std::deque<std::uint64_t> m_eventGenerations;
    std::atomic<std::uint64_t> m_generation{0};
    std::uint64_t m_dropBelow = 0; // events of an older epoch are dropped
    // The last download started has queued its end.
    bool m_ended = false;
    // The event thread while it is in a callback, and the epoch of its event:
    // a Stop waits on m_deliveryCv until it has returned.
    std::thread::id m_deliveringThread;
    std::uint64_t m_deliveringGeneration = 0;
    std::condition_variable m_deliveryCv;

    // The failure of each download whose end the client has not received
    // yet, oldest first (the back one is the current download), and of the
    // last one it has received. Under the generation lock.
    std::deque<bool> m_unreceivedFailures;
    bool m_receivedFailure = false;

    // Room in the event queue for an event that must not be dropped.
    std::mutex m_roomLock;
    std::condition_variable m_roomCv;

    tarvell::thread::CRepeatThread<100> m_step;
    tarvell::thread::CThreadsPool<200, local::_TWebContentDownloadObject, 1> m_pool;
    tarvell::thread::CQueueProcessor<300, local::_TWebContentDownloadCallback, kMaxPendingEvents> m_events;
};

} // namespace tarvell::web
