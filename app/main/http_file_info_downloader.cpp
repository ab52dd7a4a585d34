/*
 * Runs the size probe: DownloadInfo repeats a header request, closing the previous request first,
 * until one yields a length or the probe gives up, and sleeps on a condition variable between
 * attempts. Stop sets the shared stop flag under m_waitLock and wakes that sleep before it ends
 * the request, so a stopped probe starts no further attempt until Rearm clears the flag.
 */
#include "app/main/http_file_info_downloader.h"

#include <chrono>

#include "core/settings/settings_provider.h"
#include "localisation/names/setting_names.h"

namespace apputil {

CHttpFileInfoDownloader::~CHttpFileInfoDownloader()
{
    TResult r = 0;
    Stop(r);
}

TResult CHttpFileInfoDownloader::Stop(TResult& result)
{
    {
        std::lock_guard g(m_waitLock);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    return CHttpDownloader::Stop(result);
}

void CHttpFileInfoDownloader::EndRequest()
{
    TResult ignored = 0;
    CHttpDownloader::Stop(ignored);
}

void CHttpFileInfoDownloader::Rearm()
{
    std::lock_guard g(m_waitLock);
    m_stopRequested = false;
}

bool CHttpFileInfoDownloader::WaitUnlessStopped(std::uint32_t ms)
{
    std::unique_lock g(m_waitLock);
    return !m_wake.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_stopRequested; });
}

TResult CHttpFileInfoDownloader::DownloadInfo(TResult& result)
{
    std::uint32_t restarts = 16;
    std::uint32_t delay = 100;
    if (tarvell::settings::CSettingsProvider* options = GetOptions()) {
        std::uint32_t value = 0;
        if (options->GetULong(tarvell::names::kWebNumberOfRestarts, value) == 0)
            restarts = value;
        if (options->GetULong(tarvell::names::kWebDelayBetweenAttempts, value) == 0)
            delay = value;
    }
    result = 0;
    // The counter is 64-bit so that a restart count of 4294967295 still ends the loop; a 32-bit
    // counter would wrap to 0 before it passed restarts.
    for (std::uint64_t attempt = 0; attempt <= restarts; ++attempt) {
        // This calls the base Stop, so ending the previous request does not set the stop flag.
        EndRequest();
        {
            std::lock_guard g(m_waitLock);
            if (m_stopRequested)
                break;
        }
        DownloadEx(result, true);
        if (result == 0 && GetContentLength() > 0)
            break;
        if (result != 0 && !CanRetry())
            break;
        // There is no wait after the last attempt, and a false from WaitUnlessStopped means Stop
        // came during the wait.
        if (attempt == restarts || !WaitUnlessStopped(delay))
            break;
    }
    return result;
}

} // namespace apputil
