#pragma once
// A header-only request repeated until the server tells the file's length:
// the size probe of the main window's file list and of a download that
// starts without a known size. DownloadInfo runs on the calling worker;
// Stop from another thread ends the request and the wait between attempts,
// and keeps further attempts from starting until Rearm.
#include <condition_variable>
#include <mutex>

#include "download/http/http_downloader.h"

namespace apputil {

class CHttpFileInfoDownloader : public tarvell::http::CHttpDownloader {
public:
    CHttpFileInfoDownloader() = default;
    ~CHttpFileInfoDownloader() override;

    // Attempts until a success with a length above 0, a failure the
    // downloader cannot retry, or 1 + "web_number_of_restarts" attempts
    // (16 restarts and 100 ms between attempts unless the options say
    // otherwise). The result is that of the last attempt.
    TResult DownloadInfo(TResult& result);

    TResult Stop(TResult& result) override;
    // Ends a finished request without marking the probe stopped.
    void EndRequest();
    // Lets attempts run again after a Stop.
    void Rearm();

private:
    bool WaitUnlessStopped(std::uint32_t ms);

    std::mutex m_waitLock;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
};

} // namespace apputil
