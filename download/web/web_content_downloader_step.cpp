// The step: moving what the sections received into the output, restarting
// broken sections and deciding when the download is over.
#include "download/web/web_content_downloader.h"

#include <algorithm>
#include <limits>

#include "core/io/segment_stream_base.h"
#include "core/io/stream_base.h"
#include "download/web/web_content_downloader_internal.h"

namespace tarvell::web {

using namespace content;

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
                m_speedHistory = CSpeedHistory(); // speeds of this download only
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
    // The download is over, for Start and Stop, once its end is queued.
    QueueEvent(TEvent::kComplete, 0);
    return kStepEnd;
}

// One row of the step: the section's counts, moving its data and, once
// its request has ended, the restart pass. Under the table lock.
void CWebContentDownloader::StepRow(std::size_t index, TStepState& step)
{
    TRow& row = m_table.Value()[index];
    if (row.downloader == nullptr || index >= m_runCount)
        return;
    TRowRun& run = m_runs[index];
    // Read before anything else: when the worker is done, every byte of the
    // request is already in the pipe.
    const bool open = run.ended.load(std::memory_order_acquire) != run.launched.load(std::memory_order_relaxed);
    // A launch that no worker began (a pause came first) has no answer: what
    // the downloader holds belongs to an earlier one.
    const bool begun = run.begun.load(std::memory_order_acquire) == run.launched.load(std::memory_order_relaxed);
    AddSectionCounts(*row.downloader, step);
    if (run.done)
        return;
    if (run.held) {
        step.unfinished = true;
        return;
    }
    if (begun)
        MoveSectionData(row, run, open, step);
    if (open) {
        if (run.answer != TSectionAnswer::kPending && run.answer != TSectionAnswer::kAccepted && !run.aborted) {
            // Nothing of this answer will be used: end it now.
            run.aborted = true;
            TResult r = 0;
            row.downloader->Abort(r);
        }
        step.unfinished = true;
        return;
    }
    if (!step.stopAll)
        ReviewEndedSection(index, begun, step);
}

void CWebContentDownloader::AddSectionCounts(CBaseWebDownloader& downloader, TStepState& step)
{
    TDwnldStatistic ds;
    downloader.GetStatistic(ds);
    step.failures += ds.failureCount;
    step.reads += ds.readCount;
    step.emptyReads += ds.emptyReadCount;
}

// Checks the answer of a begun request once it has bytes or has ended, and
// writes what an accepted one brought; any other answer's bytes are dropped.
void CWebContentDownloader::MoveSectionData(TRow& row, TRowRun& run, bool open, TStepState& step)
{
    CBaseWebDownloader& d = *row.downloader;
    tarvell::io::CIStreamBase<char>* pipe = d.GetResponseBodyStream();
    const bool hasBytes = pipe != nullptr && pipe->GetSize() > 0;
    if (run.answer == TSectionAnswer::kPending && (hasBytes || !open)) {
        TSectionCheck check;
        check.fileSize = m_fileSize;
        run.answer = CheckSectionAnswer(row, m_singleSection, d, check);
        run.answerError = check.error;
        run.answerLast = check.lastByte;
        m_fileSize = check.fileSize;
    }
    // Once a write failed nothing more is written.
    if (!hasBytes || step.stopAll)
        return;
    if (run.answer == TSectionAnswer::kAccepted)
        WriteAnswer(row, run, *pipe, step);
    else if (run.answer != TSectionAnswer::kPending)
        DiscardPipe(*pipe);
}

void CWebContentDownloader::WriteAnswer(TRow& row, const TRowRun& run, tarvell::io::CIStreamBase<char>& pipe,
                                        TStepState& step)
{
    // What this answer may bring: up to the section's last byte and its
    // own, whatever more its request read.
    std::int64_t want = row.HasClosedRange() ? row.GetLength() : std::numeric_limits<std::int64_t>::max();
    if (run.answerLast >= 0)
        want = std::min(want, run.answerLast - row.firstByte + 1);
    std::int64_t moved = 0;
    const TResult r = WriteSectionData(pipe, row.firstByte + row.bytesWritten, want - row.bytesWritten, moved);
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
        row.downloader->GetStatistic(ds);
        step.speedSum += ds.currentSpeed;
        step.chunkSum += ds.lastChunkSize;
    }
    if (row.bytesWritten >= want)
        DiscardPipe(pipe);
}

// The restart pass for a section whose request has ended: complete, held
// by a pause, restarted or failed.
void CWebContentDownloader::ReviewEndedSection(std::size_t index, bool begun, TStepState& step)
{
    TRow& row = m_table.Value()[index];
    TRowRun& run = m_runs[index];
    // A launch that never began brought nothing to judge, and the pause
    // that kept it from beginning is no failure.
    if (!begun)
        return ResumePaused(index, step);
    if (row.HasClosedRange() && row.bytesWritten >= row.GetLength()) {
        // All bytes are written: complete, whatever became of the request.
        run.done = true;
        if (row.downloader->GetStatus() == kDwnldStatusFailed) {
            if (CBaseWebDownloaderFactory* factory = m_factory.Get()) {
                factory->Destroy(row.downloader);
                row.downloader = nullptr;
            }
        }
        return;
    }
    if (run.answer == TSectionAnswer::kEnd) {
        // Nothing is left past what the section has written.
        run.done = true;
        return;
    }
    if (run.answer == TSectionAnswer::kRefused)
        return FailRow(index, MakeResult(kModContentSectionFailed, GetSystemCode(run.answerError)), step);
    // Cancelled by Pause: not a failure.
    if (run.paused)
        return ResumePaused(index, step);
    RetryOrFail(index, step);
}

// A section that a pause cancelled or kept from beginning waits for Resume,
// or is asked for again at once when the pause is over; it costs no restart.
void CWebContentDownloader::ResumePaused(std::size_t index, TStepState& step)
{
    if (!HoldWhilePaused(m_runs[index], step))
        RestartRow(index, false, step);
}

bool CWebContentDownloader::HoldWhilePaused(TRowRun& run, TStepState& step)
{
    if (!IsPaused())
        return false;
    run.held = true;
    step.unfinished = true;
    return true;
}

// A request that ended with its section unfinished: it is asked for again
// while the restart budget lasts, at once when it moved the section on.
void CWebContentDownloader::RetryOrFail(std::size_t index, TStepState& step)
{
    TRow& row = m_table.Value()[index];
    TRowRun& run = m_runs[index];
    const TRequestEnd end = JudgeEndedRequest(row, run);
    if (end.complete) {
        run.done = true;
        return;
    }
    if (end.retry && (end.progress || row.restartCount < m_restartLimit)) {
        if (HoldWhilePaused(run, step))
            return;
        // A failed section is not asked for again sooner than the restart
        // delay after its last request, so the restarts span a passing
        // outage.
        if (!end.progress && NowMs() - run.launchTick < m_restartDelay) {
            step.unfinished = true;
            return;
        }
        return RestartRow(index, !end.progress, step);
    }
    FailRow(index, MakeResult(kModContentSectionFailed, GetSystemCode(end.error)), step);
}

CWebContentDownloader::TRequestEnd CWebContentDownloader::JudgeEndedRequest(const TRow& row,
                                                                           const TRowRun& run) const
{
    CBaseWebDownloader& d = *row.downloader;
    const TDwnldStatus status = d.GetStatus();
    TRequestEnd end;
    if (run.answer == TSectionAnswer::kRetry) {
        end.retry = true;
        end.error = run.answerError;
    } else if (run.answerLast >= 0 && row.firstByte + row.bytesWritten > run.answerLast) {
        // The answer brought all it said it would, and the section goes on
        // past it (a server that caps its answers, or one that does not say
        // the file's size): progress, so the rest is asked for at once and
        // costs no restart.
        end.retry = true;
        end.progress = true;
        end.error = MakeResult(0, kErrConnectionAborted);
    } else if (status == kDwnldStatusFailed) {
        end.retry = d.CanRetry();
        end.error = d.GetError();
    } else if (!row.HasClosedRange() && run.answerLast < 0) {
        // An open-ended section whose answer runs to the end of the file is
        // complete when its request is.
        end.complete = status == kDwnldStatusCompleted;
        end.error = MakeResult(0, kErrConnectionAborted);
    } else {
        // Fewer bytes than the answer said: never a finished section. One
        // that ended as a whole and moved the section on is still progress.
        end.retry = true;
        end.progress = status == kDwnldStatusCompleted && row.bytesWritten > 0;
        end.error = MakeResult(0, kErrConnectionAborted);
    }
    return end;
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
        std::lock_guard t(m_table);
        auto& table = m_table.Value();
        const std::size_t n = std::min(table.size(), m_runCount);
        {
            // The flag and the marks in one step: a worker that sees the
            // flag has not ended its launch yet, so its section is marked
            // whether or not its request began.
            std::lock_guard g(m_launchLock);
            if (m_paused)
                return;
            m_paused = true;
            for (std::size_t i = 0; i < n; ++i) {
                TRowRun& run = m_runs[i];
                if (table[i].downloader != nullptr && !run.done &&
                    run.ended.load(std::memory_order_acquire) != run.launched.load(std::memory_order_relaxed))
                    run.paused = true;
            }
        }
        // Cancelled without the launch lock, which the workers wait for.
        for (std::size_t i = 0; i < n; ++i) {
            if (table[i].downloader != nullptr && m_runs[i].paused && !m_runs[i].done) {
                TResult r = 0;
                table[i].downloader->Abort(r);
            }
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
