#include "download/web/web_content_downloader.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/io/segment_stream_base.h"
#include "core/io/stream_base.h"
#include "localisation/names/setting_names.h"

namespace tarvell::web {

namespace {

using TRow = local::_TWebContentDownloadObject;
using TEvent = local::_TWebContentDownloadCallback;

constexpr std::int32_t kStepEnd = 259;
constexpr TResult kRefusedWhileRunning = MakeResult(0, 6);
// Error and start events keep this much room in the queue: progress events
// are dropped before it is used.
constexpr std::size_t kReservedEvents = 512;
// A progress event at most this often, however often the step is woken.
constexpr std::uint32_t kProgressEveryMs = CWebContentDownloader::kStepIntervalMs - 50;
// A section request that ended with fewer bytes than its range.
constexpr std::uint32_t kErrConnectionAborted = 12030;

// A row takes part in a download when it has a start and a closed range, or
// is the last (open-ended) row.
bool IsUsable(const TRow& row)
{
    return row.firstByte >= 0 && (row.HasClosedRange() || row.last);
}

} // namespace

// What one step gathers before it reports.
struct CWebContentDownloader::TStepState {
    std::int64_t bytes = 0;
    bool unfinished = false;
    bool stopAll = false;
    double speedSum = 0;
    double chunkSum = 0;
    std::int64_t failures = 0;
    std::int64_t reads = 0;
    std::int64_t emptyReads = 0;
    std::vector<TEvent> events; // queued once the table lock is released
};

CWebContentDownloader::CWebContentDownloader()
    : m_options(new (std::nothrow) tarvell::settings::CSettingsStore())
{
    m_step.SetRepeatFunction(this);
    m_step.SetRepeatCallback(this);
    m_step.SetInterval(kStepIntervalMs);
    m_step.SetStopOnResult(true);
    m_pool.SetPoolFunction(this);
    m_events.SetHandler(this);
}

CWebContentDownloader::~CWebContentDownloader()
{
    Shutdown();
}

void CWebContentDownloader::Shutdown()
{
    TResult r = 0;
    Stop(r);
    m_events.Stop();
}

std::uint32_t CWebContentDownloader::NowMs()
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// ------------------------------------------------------------ getters and setters

void CWebContentDownloader::GetCredentials(TNetCredentials& credentials) const
{
    credentials = m_credentials.Get();
}

void CWebContentDownloader::GetProxy(TNetProxy& proxy) const
{
    proxy = m_proxy.Get();
}

std::uint32_t CWebContentDownloader::GetSectionCount() const
{
    return m_sectionCount.Get();
}

std::int64_t CWebContentDownloader::GetTotalBytesHeld() const
{
    return m_bytes.Get().totalBytes;
}

void CWebContentDownloader::GetSection(std::uint32_t index, std::int64_t& firstByte, std::int64_t& lastByte,
                                       std::int64_t& bytesWritten) const
{
    std::lock_guard g(m_table);
    const auto& table = m_table.Value();
    if (index >= table.size())
        return;
    firstByte = table[index].firstByte;
    lastByte = table[index].lastByte;
    bytesWritten = table[index].bytesWritten;
}

std::int32_t CWebContentDownloader::GetSectionRestartCount(std::uint32_t index) const
{
    std::lock_guard g(m_table);
    const auto& table = m_table.Value();
    return index < table.size() ? table[index].restartCount : 0;
}

TResult CWebContentDownloader::SetCredentials(TResult& result, const TNetCredentials& credentials)
{
    return result = SetUnlessRunning(m_credentials, credentials);
}

TResult CWebContentDownloader::SetProxy(TResult& result, const TNetProxy& proxy)
{
    return result = SetUnlessRunning(m_proxy, proxy);
}

TResult CWebContentDownloader::SetSectionCount(TResult& result, std::uint32_t count, std::int64_t totalBytes)
{
    if (IsRunning())
        return result = kRefusedWhileRunning;
    {
        std::lock_guard g(m_bytes);
        m_bytes.Value().totalBytes = totalBytes;
    }
    m_sectionCount.Set(count);
    std::lock_guard g(m_table);
    auto& table = m_table.Value();
    if (count != table.size()) {
        ReleaseSectionDownloaders();
        table.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            TRow row;
            row.sectionNumber = i + 1;
            table.push_back(row);
        }
    } else {
        for (auto& row : table) {
            row.firstByte = -1;
            row.lastByte = -1;
            row.last = false;
            row.bytesWritten = 0;
        }
    }
    return result = 0;
}

TResult CWebContentDownloader::SetSection(TResult& result, std::uint32_t index, std::int64_t firstByte,
                                          std::int64_t lastByte)
{
    if (IsRunning())
        return result = kRefusedWhileRunning;
    std::lock_guard g(m_table);
    auto& table = m_table.Value();
    if (index >= table.size())
        return result = MakeResult(0, tarvell::sys::kErrQueueFull);
    table[index].firstByte = firstByte;
    table[index].lastByte = lastByte;
    table[index].last = index + 1 == table.size();
    return result = 0;
}

TResult CWebContentDownloader::SetCallback(TResult& result, CBaseWebContentDownloaderCallback* callback)
{
    return result = SetUnlessRunning(m_callback, callback);
}

TResult CWebContentDownloader::SetDownloaderFactory(TResult& result, CBaseWebDownloaderFactory* factory)
{
    if (IsRunning())
        return result = kRefusedWhileRunning;
    if (factory != nullptr) {
        CBaseWebDownloaderFactory* old = m_factory.Get();
        std::lock_guard g(m_table);
        for (auto& row : m_table.Value()) {
            if (row.downloader == nullptr)
                continue;
            if (old != nullptr)
                old->Destroy(row.downloader);
            row.downloader = nullptr;
            row.firstByte = -1;
            row.lastByte = -1;
            row.last = false;
            row.bytesWritten = 0;
        }
    }
    m_factory.Set(factory);
    return result = 0;
}

TResult CWebContentDownloader::SetChunkInitializer(TResult& result, CBaseWebFileChunkInitializer* initializer)
{
    return result = SetUnlessRunning(m_initializer, initializer);
}

TResult CWebContentDownloader::SetOutputStream(TResult& result, tarvell::io::COSegmentStreamBase<char>* stream)
{
    return result = SetUnlessRunning(m_output, stream);
}

template <typename T>
TResult CWebContentDownloader::SetUnlessRunning(tarvell::sys::CSafeDataHolder<T>& holder, const T& value)
{
    if (IsRunning())
        return kRefusedWhileRunning;
    holder.Set(value);
    return 0;
}

bool CWebContentDownloader::IsRunning() const
{
    return m_inProgress.Get() || m_pool.IsRunning();
}

bool CWebContentDownloader::HasFailed() const
{
    return m_failed.Get();
}

bool CWebContentDownloader::IsStarted() const
{
    return m_inProgress.Get();
}

TDwnldStatus CWebContentDownloader::GetStatus() const
{
    return kDwnldStatusNone;
}

TDwnldStatus CWebContentDownloader::GetSectionStatus(std::uint32_t index) const
{
    std::lock_guard g(m_table);
    const auto& table = m_table.Value();
    if (index >= table.size() || table[index].downloader == nullptr)
        return kDwnldStatusNone;
    return table[index].downloader->GetStatus();
}

std::int64_t CWebContentDownloader::GetDownloadedBytes() const
{
    return m_bytes.Get().bytesWritten;
}

std::int64_t CWebContentDownloader::GetSectionDownloadedBytes(std::uint32_t index) const
{
    std::lock_guard g(m_table);
    const auto& table = m_table.Value();
    if (index >= table.size() || table[index].downloader == nullptr)
        return 0;
    return table[index].downloader->GetDownloadedBytes();
}

void CWebContentDownloader::GetStatistic(TDwnldStatistic& statistic) const
{
    statistic = m_statistic.Get();
}

void CWebContentDownloader::GetSectionStatistic(std::uint32_t index, TDwnldStatistic& statistic) const
{
    std::lock_guard g(m_table);
    const auto& table = m_table.Value();
    if (index >= table.size() || table[index].downloader == nullptr)
        return;
    table[index].downloader->GetStatistic(statistic);
}

CWebContentDownloader::TSectionAnswer CWebContentDownloader::CheckSectionAnswer(const TRow&, bool,
                                                                              CBaseWebDownloader&, TResult&)
{
    return TSectionAnswer::kAccepted;
}

bool CWebContentDownloader::IsPaused() const
{
    std::lock_guard g(m_launchLock);
    return m_paused;
}

// ------------------------------------------------------------ control

TResult CWebContentDownloader::Start(TResult& result)
{
    std::lock_guard start(m_startLock);
    if (IsRunning())
        return result = kRefusedWhileRunning;
    ++m_generation;
    m_muted.Set(false);
    m_failed.Set(false);
    m_statistic.Set(TDwnldStatistic());
    {
        std::lock_guard g(m_commandLock);
        m_commands.clear();
    }
    result = 0;
    if (!m_events.IsRunning()) {
        if (const std::uint32_t s = m_events.Start(); s != 0)
            result = MakeResult(kModContentEventThread, s);
    }
    if (result == 0) {
        // A step thread that ended its last download may not have left yet;
        // a command posted to it now would be lost, so it is joined and made
        // again.
        m_step.Stop();
        m_inProgress.Set(true);
        if (const std::uint32_t s = m_step.Start(); s != 0)
            result = MakeResult(kModContentStepThread, s);
        else if (const std::uint32_t p = PostCommand(kDwnldCmdStart); p != 0)
            result = MakeResult(kModContentPost, p);
    }
    if (result != 0) {
        m_failed.Set(true);
        TResult r = 0;
        Stop(r);
    }
    return result;
}

TResult CWebContentDownloader::Pause(TResult& result)
{
    result = 0;
    if (m_inProgress.Get())
        result = MakeResult(0, PostCommand(kDwnldCmdPause));
    return result;
}

TResult CWebContentDownloader::Resume(TResult& result)
{
    result = 0;
    if (m_inProgress.Get())
        result = MakeResult(0, PostCommand(kDwnldCmdResume));
    return result;
}

TResult CWebContentDownloader::Stop(TResult& result)
{
    result = 0;
    {
        std::lock_guard g(m_launchLock);
        m_muted.Set(true);
    }
    ++m_generation;
    {
        // A step waiting for room in the event queue gives up.
        std::lock_guard g(m_roomLock);
        m_roomCv.notify_all();
    }
    m_step.Stop();
    ShutdownSections(&result);
    m_inProgress.Set(false);
    return result;
}

std::uint32_t CWebContentDownloader::PostCommand(TDwnldCmdType command)
{
    {
        std::lock_guard g(m_commandLock);
        m_commands.push_back(command);
    }
    return m_step.Request(static_cast<std::uint32_t>(command)) ? 0u : std::uint32_t{tarvell::sys::kErrNotOpen};
}

void CWebContentDownloader::WakeStep()
{
    // The step takes its commands from its own queue, so a wake never
    // replaces one.
    m_step.Request(kDwnldCmdTimer);
}

// Cancels every section request, waits until no worker can still run one,
// stops the pool and only then releases the section downloaders.
void CWebContentDownloader::ShutdownSections(TResult* firstError)
{
    {
        std::lock_guard g(m_launchLock);
        m_paused = false;
        m_launchClosed = true; // no worker begins a request from here
    }
    {
        std::lock_guard g(m_table);
        auto& table = m_table.Value();
        // All at once first, so the requests end together, not one by one.
        for (auto& row : table) {
            if (row.downloader != nullptr) {
                TResult r = 0;
                row.downloader->Abort(r);
            }
        }
        // A Stop also holds for a request that a worker is about to begin.
        for (auto& row : table) {
            if (row.downloader == nullptr)
                continue;
            TResult r = 0;
            row.downloader->Stop(r);
            if (firstError != nullptr && *firstError == 0 && r != 0)
                *firstError = r;
        }
    }
    {
        std::unique_lock launch(m_launchLock);
        m_launchCv.wait(launch, [this] { return m_active == 0; });
    }
    m_pool.Stop();
    ReleaseSectionDownloaders();
    m_runs.reset();
    m_runCount = 0;
    m_sectionsStarted = false;
}

void CWebContentDownloader::ReleaseSectionDownloaders()
{
    CBaseWebDownloaderFactory* factory = m_factory.Get();
    std::lock_guard g(m_table);
    auto& table = m_table.Value();
    for (auto& row : table) {
        if (row.downloader == nullptr)
            continue;
        TResult r = 0;
        row.downloader->Stop(r);
        if (factory != nullptr) {
            factory->Destroy(row.downloader);
            row.downloader = nullptr;
        }
    }
    table.clear();
}

// ------------------------------------------------------------ events

void CWebContentDownloader::QueueEvent(std::int32_t kind, TResult result, std::uint64_t bytes, double speed)
{
    if (IsMuted())
        return;
    TEvent event;
    event.kind = kind;
    event.result = result;
    event.bytesWritten = bytes;
    event.averageSpeed = speed;
    if (kind == TEvent::kProgress) {
        if (m_events.GetQueueSize() + kReservedEvents < kMaxPendingEvents)
            AddEvent(event);
        return;
    }
    // Start, error and completion events are never dropped: wait for the
    // client to take some.
    std::unique_lock lock(m_roomLock);
    while (!AddEvent(event)) {
        if (IsMuted())
            return;
        m_roomCv.wait(lock);
    }
}

bool CWebContentDownloader::AddEvent(const TEvent& event)
{
    // Tagged before it can be taken, untagged when it was not queued.
    {
        std::lock_guard g(m_generationLock);
        m_eventGenerations.push_back(m_generation.load());
    }
    if (m_events.Add(event) == 0)
        return true;
    std::lock_guard g(m_generationLock);
    m_eventGenerations.pop_back();
    return false;
}

void CWebContentDownloader::QueueEvents(std::vector<TEvent>& events)
{
    for (const auto& e : events)
        QueueEvent(e.kind, e.result, e.bytesWritten, e.averageSpeed);
    events.clear();
}

void CWebContentDownloader::Process(TEvent* event)
{
    bool current = false;
    {
        std::lock_guard g(m_generationLock);
        if (!m_eventGenerations.empty()) {
            current = m_eventGenerations.front() == m_generation.load();
            m_eventGenerations.pop_front();
        }
    }
    CBaseWebContentDownloaderCallback* callback = m_callback.Get();
    if (current && callback != nullptr && event != nullptr && !IsMuted()) {
        switch (event->kind) {
        case TEvent::kStart: callback->OnStart(); break;
        case TEvent::kStop: callback->OnStop(); break;
        case TEvent::kPause: callback->OnPause(); break;
        case TEvent::kResume: callback->OnResume(); break;
        case TEvent::kComplete: callback->OnComplete(event->result); break;
        case TEvent::kError: callback->OnError(event->result); break;
        case TEvent::kProgress: {
            const TWebContentProgress progress{event->bytesWritten, event->averageSpeed};
            callback->OnProgress(&progress);
            break;
        }
        default: break;
        }
    }
    std::lock_guard g(m_roomLock);
    m_roomCv.notify_all();
}

// ------------------------------------------------------------ section workers

void CWebContentDownloader::Process(TRow* row)
{
    if (row == nullptr)
        return;
    bool run = false;
    {
        std::lock_guard g(m_launchLock);
        if (row->downloader != nullptr && !m_muted.Get() && !m_launchClosed && !m_paused) {
            ++m_active;
            run = true;
        }
    }
    if (run) {
        try {
            PrepareSectionDownloader(*row, *row->downloader);
            TResult r = 0;
            row->downloader->DownloadEx(r, false);
        } catch (...) {
        }
        std::lock_guard g(m_launchLock);
        --m_active;
        m_launchCv.notify_all();
    }
    // The worker is done with the downloader: from here the step may
    // destroy it.
    const std::size_t index = static_cast<std::size_t>(row->sectionNumber - 1);
    if (index < m_runCount)
        m_runs[index].ended.fetch_add(1, std::memory_order_release);
    WakeStep();
}

void CWebContentDownloader::PrepareSectionDownloader(const TRow& row, CBaseWebDownloader& downloader)
{
    // Headers start over for every request, so a downloader used again
    // never sends what an earlier one of its requests needed.
    CBaseWebHeaders* headers = downloader.GetRequestHeaders();
    if (headers != nullptr) {
        headers->RemoveAll();
        headers->Append(GetRequestHeaders());
    }
    if (CBaseWebFileChunkInitializer* initializer = m_initializer.Get()) {
        std::wstring url;
        GetUrl(url);
        initializer->InitSectionRequest(url, row, headers);
        std::wstring sectionUrl;
        if (initializer->GetSectionUrl(url, row, sectionUrl))
            downloader.SetUrl(sectionUrl);
    }
    if (auto* options = downloader.GetOptionsChanger())
        options->SetULongLong(tarvell::names::kWebNumberOfBytesToDownload,
                              static_cast<std::uint64_t>(row.GetLength()));
    downloader.SetProxy(m_proxy.Get());
    downloader.SetCredentials(m_credentials.Get());
    BoundSectionBody(downloader, m_sectionBodyLimit);
}

void CWebContentDownloader::BoundSectionBody(CBaseWebDownloader&, std::uint64_t) {}

// ------------------------------------------------------------ start

bool CWebContentDownloader::CheckSections() const
{
    std::lock_guard g(m_table);
    const auto& table = m_table.Value();
    if (table.size() < 2)
        return true;
    std::int64_t previousLast = -1;
    bool anyClosed = false;
    for (const auto& row : table) {
        if (row.HasClosedRange()) {
            anyClosed = true;
            // Sections must not overlap: two of them would write the same bytes.
            if (previousLast >= row.firstByte)
                return false;
        }
        previousLast = row.lastByte;
    }
    return anyClosed;
}

bool CWebContentDownloader::StartSections()
{
    QueueEvent(TEvent::kStart);
    TResult failure = 0;
    std::int64_t total = 0;
    {
        std::lock_guard g(m_launchLock);
        m_paused = false;
        m_launchClosed = false;
    }
    if (CBaseWebContentDownloaderCallback* callback = m_callback.Get()) {
        if (!callback->OnPrepare())
            failure = MakeResult(kModContentPrepareRefused, 0);
    }
    if (failure == 0) {
        std::lock_guard g(m_bytes);
        m_bytes.Value().bytesWritten = 0;
        total = m_bytes.Value().totalBytes;
    }
    const std::uint32_t count = GetSectionCount();
    if (failure == 0) {
        std::lock_guard g(m_table);
        if (count == 0)
            failure = MakeResult(kModContentNoSection, 0);
        else if (!CheckSections())
            failure = MakeResult(kModContentBadRanges, 0);
        else if (count >= 2 && total == 0)
            failure = MakeResult(kModContentNoTotal, 0);
        else if (count != m_table.Value().size())
            failure = MakeResult(kModContentCountMismatch, 0);
    }

    // Options of this download.
    std::uint32_t limit = kDefaultRestartLimit;
    std::uint32_t bufferSize = kDefaultBufferSize;
    if (m_options) {
        std::uint32_t v = 0;
        if (m_options->GetULong(tarvell::names::kWebNumberOfRestarts, v) == 0 && v <= kMaxRestartLimit)
            limit = v;
        if (m_options->GetULong(tarvell::names::kWebDefaultOutputBufferSize, v) == 0 && v >= 1 &&
            v <= kMaxBufferSize)
            bufferSize = v;
    }
    m_restartLimit = static_cast<std::int32_t>(limit);

    if (failure == 0) {
        CBaseWebDownloaderFactory* factory = m_factory.Get();
        std::lock_guard g(m_table);
        auto& table = m_table.Value();
        m_runs.reset(new (std::nothrow) TRowRun[table.size()]);
        m_runCount = m_runs ? table.size() : 0;
        if (!m_runs)
            failure = MakeResult(kModContentBuffer, 0);
        std::uint64_t nextId = 1;
        std::size_t usable = 0;
        for (auto& row : table) {
            if (failure != 0)
                break;
            if (!IsUsable(row))
                continue;
            ++usable;
            row.bytesWritten = 0;
            if (row.downloader != nullptr) {
                // Kept from the last download: what its pipe still holds
                // belongs to that one.
                if (auto* pipe = row.downloader->GetResponseBodyStream())
                    DiscardPipe(*pipe);
                continue;
            }
            if (factory == nullptr)
                continue;
            CBaseWebDownloader* made = nullptr;
            const std::uint32_t s = factory->Create(nextId++, made);
            if (s != 0 || made == nullptr)
                failure = MakeResult(kModContentCreateDownloader, s != 0 ? s : std::uint32_t{8});
            row.downloader = made;
        }
        m_singleSection = usable == 1;
        m_sectionBodyLimit =
            std::clamp<std::uint64_t>(kHeldBodyBudget / std::max<std::size_t>(usable, 1), kMinSectionBody, kMaxSectionBody);
    }

    if (failure == 0 && m_buffer.size() != bufferSize) {
        try {
            std::vector<char>().swap(m_buffer);
            m_buffer.resize(bufferSize);
        } catch (...) {
            failure = MakeResult(kModContentBuffer, 0);
        }
    }

    if (failure == 0) {
        m_pool.SetWorkerCount(static_cast<std::int32_t>(count));
        std::lock_guard g(m_table);
        auto& table = m_table.Value();
        for (std::size_t i = 0; i < table.size() && failure == 0; ++i) {
            if (table[i].downloader == nullptr || !IsUsable(table[i]))
                continue;
            if (!LaunchRow(i, table[i]))
                failure = MakeResult(kModContentPoolAdd, tarvell::sys::kErrQueueFull);
        }
    }
    if (failure == 0) {
        if (const std::uint32_t s = m_pool.Start(); s != 0)
            failure = MakeResult(kModContentPoolStart, s);
        else if (const std::uint32_t w = m_pool.WakeWorkers(); w != 0)
            failure = MakeResult(kModContentPoolWake, w);
    }
    if (failure != 0) {
        if (!IsMuted()) {
            SetFailed();
            QueueEvent(TEvent::kError, failure);
        }
        return false;
    }
    m_sectionsStarted = true;
    return true;
}

bool CWebContentDownloader::LaunchRow(std::size_t index, TRow& row)
{
    TRowRun& run = m_runs[index];
    run.answer = TSectionAnswer::kPending;
    run.answerError = 0;
    run.aborted = false;
    run.paused = false;
    run.held = false;
    run.done = false;
    run.launchTick = NowMs();
    run.launched.fetch_add(1, std::memory_order_relaxed);
    if (m_pool.Add(row) != 0) {
        run.launched.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ the step

std::int32_t CWebContentDownloader::OnRepeat(std::uint32_t)
{
    if (IsMuted())
        return kStepEnd;
    std::deque<TDwnldCmdType> commands;
    {
        std::lock_guard g(m_commandLock);
        commands.swap(m_commands);
    }
    TStepState step;
    for (const TDwnldCmdType command : commands) {
        if (step.stopAll)
            break;
        if (command == kDwnldCmdStart) {
            if (StartSections()) {
                m_startTick = NowMs();
                m_progressTick = m_startTick;
                m_progressBytes = 0;
            } else {
                step.stopAll = true;
            }
        } else if (command == kDwnldCmdPause && m_sectionsStarted) {
            PauseSections();
        } else if (command == kDwnldCmdResume && m_sectionsStarted) {
            ResumeSections(step);
        }
    }
    if (!step.stopAll && !m_sectionsStarted)
        return 0; // woken before the start command was taken

    std::size_t n = 0;
    if (!step.stopAll) {
        {
            std::lock_guard g(m_table);
            n = m_table.Value().size();
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (IsMuted())
                break;
            std::lock_guard g(m_table);
            if (i < m_table.Value().size())
                StepRow(i, step);
        }
    }
    QueueEvents(step.events);
    if (IsMuted())
        return kStepEnd;

    const std::uint32_t now = NowMs();
    if (n > 0) {
        std::lock_guard g(m_statistic);
        TDwnldStatistic& s = m_statistic.Value();
        const std::int64_t reading = static_cast<std::int64_t>(now - m_startTick);
        s.bytesReceived += step.bytes;
        s.elapsedTime = reading;
        s.networkTime = reading;
        if (reading > 0)
            s.averageSpeed = static_cast<double>(s.bytesReceived) / static_cast<double>(reading);
        s.currentSpeed = step.speedSum / static_cast<double>(n);
        s.lastChunkSize = step.chunkSum / static_cast<double>(n);
        s.failureCount = step.failures;
        s.readCount = step.reads;
        s.emptyReadCount = step.emptyReads;
    }
    std::int64_t written = 0;
    {
        std::lock_guard g(m_bytes);
        m_bytes.Value().bytesWritten += step.bytes;
        written = m_bytes.Value().bytesWritten;
    }

    if (step.stopAll) {
        ShutdownSections(nullptr);
    } else {
        m_progressBytes += step.bytes;
        const std::uint32_t elapsed = now - m_progressTick;
        if (elapsed >= kProgressEveryMs || !step.unfinished) {
            if (elapsed > 0)
                m_speedHistory.Add(static_cast<double>(m_progressBytes) / static_cast<double>(elapsed));
            m_progressTick = now;
            m_progressBytes = 0;
            QueueEvent(TEvent::kProgress, 0, static_cast<std::uint64_t>(written), m_speedHistory.GetAverage());
        }
        if (step.unfinished)
            return 0;
        m_pool.Stop();
        m_sectionsStarted = false;
    }
    // Not in progress any more before the client hears of the end, so that
    // it may start again from its completion handler.
    m_inProgress.Set(false);
    QueueEvent(TEvent::kComplete, 0);
    return kStepEnd;
}

void CWebContentDownloader::StepRow(std::size_t index, TStepState& step)
{
    TRow& row = m_table.Value()[index];
    if (row.downloader == nullptr || index >= m_runCount)
        return;
    TRowRun& run = m_runs[index];
    CBaseWebDownloader& d = *row.downloader;
    // Read before anything else: when the worker is done, every byte of the
    // request is already in the pipe.
    const bool open = run.ended.load(std::memory_order_acquire) != run.launched.load(std::memory_order_relaxed);
    {
        TDwnldStatistic ds;
        d.GetStatistic(ds);
        step.failures += ds.failureCount;
        step.reads += ds.readCount;
        step.emptyReads += ds.emptyReadCount;
    }
    if (run.done)
        return;
    if (run.held) {
        step.unfinished = true;
        return;
    }

    tarvell::io::CIStreamBase<char>* pipe = d.GetResponseBodyStream();
    const bool hasBytes = pipe != nullptr && pipe->GetSize() > 0;
    if (run.answer == TSectionAnswer::kPending && (hasBytes || !open))
        run.answer = CheckSectionAnswer(row, m_singleSection, d, run.answerError);
    // Once a write failed nothing more is written.
    if (hasBytes && !step.stopAll) {
        if (run.answer == TSectionAnswer::kAccepted) {
            const std::int64_t room = row.HasClosedRange() ? row.GetLength() - row.bytesWritten
                                                           : std::numeric_limits<std::int64_t>::max();
            std::int64_t moved = 0;
            const TResult r = WriteSectionData(*pipe, row.firstByte + row.bytesWritten, room, moved);
            row.bytesWritten += moved;
            step.bytes += moved;
            if (GetModuleCode(r) == kModContentOutputWrite) {
                if (!IsMuted()) {
                    SetFailed();
                    step.events.push_back(TEvent{TEvent::kError, 0, 0, r});
                }
                step.stopAll = true;
            } else if (r == 0) {
                TDwnldStatistic ds;
                d.GetStatistic(ds);
                step.speedSum += ds.currentSpeed;
                step.chunkSum += ds.lastChunkSize;
            }
            // Never past the section's last byte.
            if (row.HasClosedRange() && row.bytesWritten >= row.GetLength())
                DiscardPipe(*pipe);
        } else if (run.answer != TSectionAnswer::kPending) {
            DiscardPipe(*pipe);
        }
    }
    if (open && (run.answer == TSectionAnswer::kRefused || run.answer == TSectionAnswer::kRetry) && !run.aborted) {
        // Nothing of this answer will be used: end it now.
        run.aborted = true;
        TResult r = 0;
        d.Abort(r);
    }
    if (open) {
        step.unfinished = true;
        return;
    }
    if (step.stopAll)
        return;

    // The request has ended.
    const TDwnldStatus status = d.GetStatus();
    const bool closed = row.HasClosedRange();
    if (closed && row.bytesWritten >= row.GetLength()) {
        // All bytes are written: complete, whatever became of the request.
        run.done = true;
        if (status == kDwnldStatusFailed) {
            if (CBaseWebDownloaderFactory* factory = m_factory.Get()) {
                factory->Destroy(row.downloader);
                row.downloader = nullptr;
            }
        }
        return;
    }
    if (run.answer == TSectionAnswer::kRefused)
        return FailRow(index, MakeResult(kModContentSectionFailed, GetSystemCode(run.answerError)), step);
    if (run.paused) {
        // Cancelled by Pause: not a failure.
        if (IsPaused()) {
            run.held = true;
            step.unfinished = true;
            return;
        }
        return RestartRow(index, false, step);
    }

    bool retry = false;
    TResult error = 0;
    if (run.answer == TSectionAnswer::kRetry) {
        retry = true;
        error = run.answerError;
    } else if (status == kDwnldStatusFailed) {
        retry = d.CanRetry();
        error = d.GetError();
    } else if (!closed) {
        // An open-ended section is complete when its request is.
        if (status == kDwnldStatusCompleted) {
            run.done = true;
            return;
        }
        error = MakeResult(0, kErrConnectionAborted);
    } else {
        // Fewer bytes than the range: a failure, never a finished section.
        retry = true;
        error = MakeResult(0, kErrConnectionAborted);
    }
    if (closed && retry && row.restartCount < m_restartLimit) {
        if (IsPaused()) {
            run.held = true;
            step.unfinished = true;
            return;
        }
        // A section is not asked for again sooner than one step interval
        // after its last request, so the restarts span a passing outage.
        if (NowMs() - run.launchTick < static_cast<std::uint32_t>(kStepIntervalMs)) {
            step.unfinished = true;
            return;
        }
        return RestartRow(index, true, step);
    }
    FailRow(index, MakeResult(kModContentSectionFailed, GetSystemCode(error)), step);
}

void CWebContentDownloader::FailRow(std::size_t index, TResult error, TStepState& step)
{
    TRow& row = m_table.Value()[index];
    m_runs[index].done = true;
    if (!IsMuted()) {
        SetFailed();
        step.events.push_back(TEvent{TEvent::kError, 0, 0, error});
    }
    if (row.downloader != nullptr) {
        if (CBaseWebDownloaderFactory* factory = m_factory.Get()) {
            factory->Destroy(row.downloader);
            row.downloader = nullptr;
        }
    }
}

void CWebContentDownloader::RestartRow(std::size_t index, bool counted, TStepState& step)
{
    TRow& row = m_table.Value()[index];
    row.firstByte += row.bytesWritten;
    row.bytesWritten = 0;
    if (counted)
        ++row.restartCount;
    CBaseWebDownloaderFactory* factory = m_factory.Get();
    if (factory == nullptr) {
        // Without the maker no new request can be made.
        return FailRow(index, MakeResult(kModContentSectionRestart, 0), step);
    }
    const std::uint64_t id = row.downloader->GetId();
    factory->Destroy(row.downloader);
    row.downloader = nullptr;
    CBaseWebDownloader* made = nullptr;
    if (factory->Create(id, made) != 0 || made == nullptr)
        return FailRow(index, MakeResult(kModContentSectionRestart, 0), step);
    row.downloader = made;
    if (!LaunchRow(index, row)) {
        factory->Destroy(made);
        row.downloader = nullptr;
        return FailRow(index, MakeResult(kModContentSectionRestart, 0), step);
    }
    step.unfinished = true;
}

void CWebContentDownloader::PauseSections()
{
    {
        std::lock_guard g(m_launchLock);
        if (m_paused)
            return;
        m_paused = true;
    }
    {
        std::lock_guard g(m_table);
        auto& table = m_table.Value();
        for (std::size_t i = 0; i < table.size() && i < m_runCount; ++i) {
            TRowRun& run = m_runs[i];
            if (table[i].downloader == nullptr || run.done ||
                run.ended.load(std::memory_order_acquire) == run.launched.load(std::memory_order_relaxed))
                continue;
            run.paused = true;
            TResult r = 0;
            table[i].downloader->Abort(r);
        }
    }
    QueueEvent(TEvent::kPause);
}

void CWebContentDownloader::ResumeSections(TStepState& step)
{
    {
        std::lock_guard g(m_launchLock);
        if (!m_paused)
            return;
        m_paused = false;
    }
    {
        std::lock_guard g(m_table);
        auto& table = m_table.Value();
        for (std::size_t i = 0; i < table.size() && i < m_runCount; ++i) {
            if (table[i].downloader != nullptr && m_runs[i].held)
                RestartRow(i, false, step);
        }
    }
    QueueEvent(TEvent::kResume);
}

TResult CWebContentDownloader::WriteSectionData(tarvell::io::CIStreamBase<char>& pipe, std::int64_t offset,
                                                std::int64_t limit, std::int64_t& moved)
{
    moved = 0;
    tarvell::io::COSegmentStreamBase<char>* output = m_output.Get();
    if (output == nullptr || m_buffer.empty())
        return 0;
    const std::int64_t size =
        std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(
                                   pipe.GetSize(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))),
                               limit);
    while (moved < size) {
        const auto want =
            static_cast<std::uint32_t>(std::min<std::int64_t>(size - moved, static_cast<std::int64_t>(m_buffer.size())));
        std::int32_t got = 0;
        if (!pipe.Read(m_buffer.data(), want, got) || got <= 0)
            return MakeResult(kModContentPipeRead, pipe.GetErrorCode());
        std::uint32_t done = 0;
        while (done < static_cast<std::uint32_t>(got)) {
            const std::uint32_t w = output->WriteAt(static_cast<std::uint64_t>(offset + moved), m_buffer.data() + done,
                                                    static_cast<std::uint32_t>(got) - done);
            if (w == 0)
                return MakeResult(kModContentOutputWrite, output->GetErrorCode());
            done += w;
            moved += w;
        }
    }
    return 0;
}

void CWebContentDownloader::DiscardPipe(tarvell::io::CIStreamBase<char>& pipe)
{
    char local[16384];
    char* buffer = m_buffer.empty() ? local : m_buffer.data();
    const auto size = static_cast<std::uint32_t>(m_buffer.empty() ? sizeof local : m_buffer.size());
    std::int32_t got = 0;
    while (pipe.GetSize() > 0 && pipe.Read(buffer, size, got) && got > 0) {
    }
}

} // namespace tarvell::web
