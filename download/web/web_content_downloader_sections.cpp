// The start of a download and the section requests on the pool workers.
#include "download/web/web_content_downloader.h"

#include <algorithm>

#include "core/io/stream_base.h"
#include "download/web/web_content_downloader_internal.h"
#include "localisation/names/setting_names.h"

namespace tarvell::web {

using namespace content;

// Runs one section's request on a pool worker. It counts itself in m_active only when the launch
// lock shows no mute, no closed launch and no pause, so a Pause or Stop holding that lock sees
// every request that runs. Either way it bumps the run's ended counter and wakes the step, which
// then reads the section as no longer open.
void CWebContentDownloader::Process(TRow* row)
{
    if (row == nullptr)
        return;
    // sectionNumber is one-based: section 1 uses run 0. A zero wraps to the largest size_t, which
    // the index < m_runCount checks below pass over.
    const std::size_t index = static_cast<std::size_t>(row->sectionNumber - 1);
    bool run = false;
    {
        std::lock_guard g(m_launchLock);
        if (row->downloader != nullptr && !m_muted.Get() && !m_launchClosed && !m_paused) {
            ++m_active;
            run = true;
        }
    }
    if (run && index < m_runCount) {
        // From here the downloader's answer is this launch's.
        TRowRun& r = m_runs[index];
        // Copying launched into begun marks this launch as begun; StepRow compares the two, so
        // bytes a downloader holds from a launch that a pause kept from running are never judged
        // as this launch's answer.
        r.begun.store(r.launched.load(std::memory_order_relaxed), std::memory_order_release);
    }
    if (run) {
        // Every exception is swallowed, so m_active is always decremented and the waiters on
        // m_launchCv are woken.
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
    if (index < m_runCount)
        m_runs[index].ended.fetch_add(1, std::memory_order_release);
    WakeStep();
}

// Sets up a downloader for one section: fresh headers, a per-section URL if the initializer gives
// one, a byte count equal to the row's length, proxy, credentials and the body bound.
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
        // Without a section URL the downloader keeps the URL it already had.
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
    // StartSections calls this while already holding m_table, so the table lock must allow one
    // thread to take it again.
    std::lock_guard g(m_table);
    const auto& table = m_table.Value();
    if (table.size() < 2)
        return true;
    // Example: rows [0,99], [100,199] and an open last row pass, since -1 < 0 and 99 < 100; rows
    // [0,99] and [50,149] fail, as 99 >= 50.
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
    // Two or more rows with no closed range among them are refused.
    return anyClosed;
}

// Starts a download: queues Start, lets the client prepare, validates the table, reads options,
// makes downloaders, sizes the buffer, then launches every usable row and starts the pool. The
// first failure skips the remaining steps and queues one Error; returning false makes OnRepeat
// stop everything and queue Complete.
bool CWebContentDownloader::StartSections()
{
    // Queued before anything can fail, so the client always hears Start before any Error or
    // Complete of this download.
    QueueEvent(TEvent::kStart);
    TResult failure = 0;
    std::int64_t total = 0;
    {
        std::lock_guard g(m_launchLock);
        // Cleared under the launch lock so the workers' check in Process lets this download's
        // launches run.
        m_paused = false;
        m_launchClosed = false;
    }
    if (CBaseWebContentDownloaderCallback* callback = m_callback.Get()) {
        // The client may set up the table and the output here.
        m_preparingThread.store(std::this_thread::get_id());
        const bool prepared = callback->OnPrepare();
        m_preparingThread.store(std::thread::id());
        if (!prepared)
            failure = MakeResult(kModContentPrepareRefused, 0);
    }
    // Without an output nothing could ever be written.
    if (failure == 0 && m_output.Get() == nullptr)
        failure = kNoOutput;
    if (failure == 0) {
        std::lock_guard g(m_bytes);
        m_bytes.Value().bytesWritten = 0;
        total = m_bytes.Value().totalBytes;
    }
    // Answers are checked against the size given, or the first one named.
    m_fileSize = total > 0 ? total : -1;
    const std::uint32_t count = GetSectionCount();
    // Checks run in order and the first that fails sets the error; count must match the table size
    // exactly.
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
    m_restartDelay = kStepIntervalMs;
    // An option that cannot be read or is out of range keeps its default; a buffer size of 0 is
    // refused likewise.
    if (m_options) {
        std::uint32_t v = 0;
        if (m_options->GetULong(tarvell::names::kWebNumberOfRestarts, v) == 0 && v <= kMaxRestartLimit)
            limit = v;
        if (m_options->GetULong(tarvell::names::kWebDelayBetweenAttempts, v) == 0 && v <= kMaxRestartDelayMs)
            m_restartDelay = v;
        if (m_options->GetULong(tarvell::names::kWebDefaultOutputBufferSize, v) == 0 && v >= 1 &&
            v <= kMaxBufferSize)
            bufferSize = v;
    }
    m_restartLimit = static_cast<std::int32_t>(limit);

    if (failure == 0) {
        CBaseWebDownloaderFactory* factory = m_factory.Get();
        std::lock_guard g(m_table);
        auto& table = m_table.Value();
        // One run per table row, unusable rows included, indexed like the table. nothrow turns a
        // failed allocation into kModContentBuffer, and m_runCount 0 makes Process and StepRow
        // ignore every run.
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
            row.restartCount = 0; // every download has its own budget
            // A downloader kept from the last download is used again rather than made anew.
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
            // Ids count from 1 in table order; RestartRow gives a new downloader its predecessor's
            // id.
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
            // Swapping with an empty vector frees the old buffer before the new one is allocated;
            // a throwing resize becomes kModContentBuffer.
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
            // Rows without a downloader or not usable are never launched.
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
    // A muted (stopped) download reports no error, but still returns false.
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

// Resets the run's answer state for a new launch and counts it. launched grows before Add so a
// worker that begins at once copies the new count into begun; if Add fails it is taken back,
// leaving launched equal to ended so the step sees no open request.
bool CWebContentDownloader::LaunchRow(std::size_t index, TRow& row)
{
    TRowRun& run = m_runs[index];
    run.answer = TSectionAnswer::kPending;
    run.answerError = 0;
    run.answerLast = -1;
    run.aborted = false;
    run.paused = false;
    run.held = false;
    run.done = false;
    // RetryOrFail measures the restart delay from this tick.
    run.launchTick = NowMs();
    run.launched.fetch_add(1, std::memory_order_relaxed);
    if (m_pool.Add(row) != 0) {
        run.launched.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

} // namespace tarvell::web
