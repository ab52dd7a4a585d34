#pragma once
// Shared by the source files of CWebContentDownloader only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "download/web/web_content_downloader.h"

namespace tarvell::web::content {

using TRow = local::_TWebContentDownloadObject;
using TEvent = local::_TWebContentDownloadCallback;

constexpr std::int32_t kStepEnd = 259;
// Module codes "in use" and "invalid parameter", no system code.
constexpr TResult kRefusedWhileRunning = MakeResult(6, 0);
constexpr TResult kIndexOutOfRange = MakeResult(4, 0);
// No output stream to write to: the handle of the output is not valid.
constexpr TResult kNoOutput = MakeResult(kModContentOutputWrite, 6);
// Error and start events keep this much room in the queue: progress events
// are dropped before it is used.
constexpr std::size_t kReservedEvents = 512;
// A progress event at most this often, however often the step is woken.
constexpr std::uint32_t kProgressEveryMs = CWebContentDownloader::kStepIntervalMs - 50;
// A section request that ended with fewer bytes than its range.
constexpr std::uint32_t kErrConnectionAborted = 12030;

// A row takes part in a download when it has a start and a closed range, or
// is the last (open-ended) row.
inline bool IsUsable(const TRow& row)
{
    return row.firstByte >= 0 && (row.HasClosedRange() || row.last);
}

} // namespace tarvell::web::content

namespace tarvell::web {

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
    std::vector<content::TEvent> events; // queued once the table lock is released
};

} // namespace tarvell::web
