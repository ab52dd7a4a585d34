// The content downloader's setters, getters, Start, Stop and the release of
// its section downloaders.
#include "download/web/web_content_downloader.h"

#include <chrono>

#include "core/io/stream_base.h"
#include "download/web/web_content_downloader_internal.h"

namespace tarvell::web {

using namespace content;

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
    if (IsSetupClosed())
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
    if (IsSetupClosed())
        return result = kRefusedWhileRunning;
    std::lock_guard g(m_table);
    auto& table = m_table.Value();
    if (index >= table.size())
        return result = kIndexOutOfRange;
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
    if (IsSetupClosed())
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
    if (IsSetupClosed())
        return kRefusedWhileRunning;
    holder.Set(value);
    return 0;
}

bool CWebContentDownloader::IsSetupClosed() const
{
    // OnPrepare runs before any section request: the client sets up the
    // download there, once it knows the size.
    if (m_pool.IsRunning())
        return true;
    return m_inProgress.Get() && m_preparingThread.load() != std::this_thread::get_id();
}

bool CWebContentDownloader::IsRunning() const
{
    return m_inProgress.Get() || m_pool.IsRunning();
}

bool CWebContentDownloader::HasFailed() const
{
    std::lock_guard g(m_generationLock);
    return m_unreceivedFailures.empty() ? m_receivedFailure : m_unreceivedFailures.front();
}

void CWebContentDownloader::SetFailed()
{
    std::lock_guard g(m_generationLock);
    if (m_unreceivedFailures.empty())
        m_receivedFailure = true;
    else
        m_unreceivedFailures.back() = true;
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

CWebContentDownloader::TSectionAnswer CWebContentDownloader::CheckSectionAnswer(TRow&, bool, CBaseWebDownloader&,
                                                                              TSectionCheck&)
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
    // From OnPrepare: refused before the start lock, which a Stop waiting
    // for this very thread may hold.
    if (m_preparingThread.load() == std::this_thread::get_id())
        return result = kRefusedWhileRunning;
    std::lock_guard start(m_startLock);
    // A Stop waiting for a callback has stopped everything already: what
    // started now would outlive it.
    if (IsRunning() || m_stopsWaiting != 0)
        return result = kRefusedWhileRunning;
    // A step thread that ended its last download may not have left yet; a
    // command posted to it now would be lost, so it is joined and made
    // again. From here nothing of the last download is queued any more.
    m_step.Stop();
    m_muted.Set(false);
    {
        // The last download's end may still be on its way to the client:
        // its failure stays readable until then.
        std::lock_guard g(m_generationLock);
        m_unreceivedFailures.push_back(false);
        m_ended = false;
    }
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
        m_inProgress.Set(true);
        if (const std::uint32_t s = m_step.Start(); s != 0)
            result = MakeResult(kModContentStepThread, s);
        else if (const std::uint32_t p = PostCommand(kDwnldCmdStart); p != 0)
            result = MakeResult(kModContentPost, p);
    }
    if (result != 0) {
        SetFailed();
        StopLocked();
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
    TStopWait wait;
    {
        std::lock_guard start(m_startLock);
        result = StopLocked(&wait);
        if (wait.waits)
            ++m_stopsWaiting;
    }
    // Without the start lock: a callback may stop, or try to start and be
    // refused, without waiting for this thread.
    AwaitDelivery(wait);
    if (wait.waits)
        --m_stopsWaiting;
    return result;
}

TResult CWebContentDownloader::StopLocked(TStopWait* wait)
{
    TResult result = 0;
    {
        std::lock_guard g(m_launchLock);
        m_muted.Set(true);
    }
    {
        // Muted first, so the step queues no end from here: a download whose
        // end is queued had ended on its own, and the client still receives
        // that end, unless this Stop comes from a callback and cannot wait
        // for it. Otherwise nothing queued so far reaches the client; what
        // it has not received of failures stays readable as the stopped
        // download's.
        std::lock_guard g(m_generationLock);
        const bool inCallback = m_deliveringThread == std::this_thread::get_id();
        const bool deliverEnd = wait != nullptr && m_ended && !inCallback;
        if (wait != nullptr) {
            *wait = TStopWait{false, deliverEnd, m_generation.load()};
            // Only a callback of this download can make it wait, and none
            // begins from here that is not already pending.
            wait->waits = !inCallback && DeliveryPending(*wait);
        }
        ++m_generation;
        if (!deliverEnd) {
            m_dropBelow = m_generation.load();
            if (!m_unreceivedFailures.empty()) {
                m_receivedFailure = m_unreceivedFailures.back();
                m_unreceivedFailures.clear();
            }
        }
    }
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

} // namespace tarvell::web
