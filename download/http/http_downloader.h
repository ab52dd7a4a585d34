#pragma once
// One HTTP(S) request over the request layer (platform/http).
//
// Contract
// - Download, DownloadEx and Retry run the whole request synchronously on the
//   calling thread; one request at a time per object.
// - Abort and Stop may come from any other thread: they set the stop flag and
//   close the layer handles under the handles lock (the lock under which the
//   request stores and reads them), so a blocked layer call returns at once
//   with a failure. Stop then waits until the request has ended; it must not
//   be called on the thread that runs the request.
// - A stop gives one of two outcomes, whenever it lands: the request ends
//   with 12017 and IsStopped() true, or it had already got all it asked for
//   and ends complete (result 0) with IsStopped() false. A Stop from another
//   thread that comes while no request runs is kept for the next DownloadEx,
//   which then does not start (12017); a caller that stops and starts again
//   on its own thread starts afresh. Abort ends only what runs: on an idle
//   object it leaves nothing for the next request.
// - The response body goes into an in-memory pipe that another thread may
//   read while the request runs; it stays there until the next request.
// - The body held in the pipe may be bounded (SetBodyBufferLimit): the
//   request then waits for a reader instead of reading from the network.
// - Every field is read and written under its own holder's lock, but for the
//   body end and the body bytes read, which are atomics that EndBodyAt and the
//   request each write before reading the other's; no lock is held across a
//   layer call. Lock order where two nest: the finished mutex, then the busy
//   or the stop flag's lock or the body pipe's locks (a request starts under
//   the finished mutex; a retry delay and a full pipe wait there for the stop
//   flag or a reader).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/io/stream_vec.h"
#include "core/sys/locked_value.h"
#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"
#include "download/http/http_headers.h"
#include "download/web/web_downloader.h"
#include "platform/http/http_api.h"

namespace tarvell::http {

// Module codes of the request's failures.
enum : std::uint32_t {
    kModHttpResponsePipe = 14100,    // the response pipe cannot be opened
    kModHttpRequestBodyBusy = 14101, // the request-body pipe is already open (183)
    kModHttpCrackUrl = 14102,
    kModHttpEmptyHostOrPath = 14103, // 87
    kModHttpSession = 14104,
    kModHttpConnect = 14105,
    kModHttpOpenRequest = 14106,
    kModHttpAddHeaders = 14107,
    kModHttpProxyUser = 14108,
    kModHttpProxyPassword = 14109,
    kModHttpAuthSchemes = 14110,
    kModHttpServerCredentials = 14111,
    kModHttpRedirectPolicy = 14112,
    kModHttpSend = 14113,
    kModHttpReceive = 14114,
    kModHttpDataAvailable = 14115,
    kModHttpRead = 14116,
    kModHttpResponsePipeWrite = 14117,
    kModHttpUpload = 14119,
};

struct THttpConnectionHandles {
    tarvell::platform::http::HINTERNET session = nullptr;
    tarvell::platform::http::HINTERNET connection = nullptr;
    tarvell::platform::http::HINTERNET request = nullptr;
};

class CHttpDownloader : public tarvell::web::CWebDownloader {
public:
    struct _TDownloadError {
        TResult result = 0;
        bool notRetryable = false; // the failure did not come from a layer call
    };
    struct _TResponseData {
        std::wstring contentType;
        std::wstring contentEncoding;
        std::wstring location;
        std::wstring cookies;
        std::int32_t statusCode = 200;
        std::int64_t length = 0;
    };

    CHttpDownloader();
    explicit CHttpDownloader(std::uint64_t itemId);
    ~CHttpDownloader() override;

    void GetUrlPath(std::wstring& path) const override;
    void GetScheme(std::wstring& scheme) const override;
    void GetHost(std::wstring& host) const override;
    std::int32_t GetPort() const override;
    void GetUrl(std::wstring& url) const override;
    void GetContentType(std::wstring& contentType) const override;
    tarvell::io::COStreamBase<char>* GetRequestBodyStream() override;
    void SetUrl(const std::wstring& url) override;
    void SetContentType(const std::wstring& contentType) override;
    tarvell::web::CBaseWebHeaders* GetRequestHeaders() override;
    TResult Download(TResult& result) override;
    TResult DownloadEx(TResult& result, bool headersOnly) override;
    TResult Abort(TResult& result) override;
    TResult Retry(TResult& result) override;
    TResult Stop(TResult& result) override;
    bool IsBusy() const override;
    bool IsStopped() const override;
    bool CanRetry() const override;
    TResult GetError() const override;
    void GetResponseContentType(std::wstring& contentType) const override;
    std::int64_t GetContentLength() const override;
    void GetContentEncoding(std::wstring& encoding) const override;
    void GetLocation(std::wstring& location) const override;
    void GetResponseCookies(std::wstring& cookies) const override;
    std::int32_t GetStatusCode() const override;
    tarvell::web::CBaseWebHeaders* GetResponseHeaders() override;
    tarvell::io::CIStreamBase<char>* GetResponseBodyStream() override;

    // Not a slot: 1 never follow redirects, 3 always; others keep the layer's
    // default (up to 10, never from https to http).
    void SetRedirectPolicy(redirect::TRedirectPolicy policy);

    // Bounds the response body held in memory. While the pipe holds at least
    // `bytes`, the request reads nothing more from the network; it goes on
    // once a reader has taken the pipe below the limit, and a Stop ends the
    // wait at once (12017). A read may pass the limit by up to one transfer
    // buffer. 0, the default, holds the whole body. From any thread; a
    // running request takes a new value at its next read.
    void SetBodyBufferLimit(std::uint64_t bytes);
    // Lets a reader that drains the pipe on a timer be woken early: `callback`
    // runs on the request's thread, with no lock held, each time a read from
    // the network takes the pipe from below `bytes` to `bytes` or more. It
    // may call Abort but not Stop (Stop would wait for itself). 0 or an empty
    // callback: none. Set it while no request runs.
    void SetBodyHighWater(std::uint64_t bytes, std::function<void()> callback);
    // Ends the running request complete once its body has reached `bytes`
    // (or its own byte limit, when lower): it reads nothing past them. When
    // the body is already there, the request ends at once, also while it
    // waits for data that a server holding the connection never sends. From
    // any thread while the request runs; the next request starts without it.
    void EndBodyAt(std::uint64_t bytes);

private:
    struct TRequestContext;

    // The response pipe, which tells the request when a reader has taken
    // bytes out, so a request waiting for room goes on.
    class CBodyPipe : public tarvell::io::CIOStreamVec<char> {
    public:
        explicit CBodyPipe(CHttpDownloader& owner) : m_owner(owner) {}
        bool Read(char* buffer, std::uint32_t length, std::int32_t& count) override;

    private:
        CHttpDownloader& m_owner;
    };

    // One timed layer call: its time is network time, its failure counts.
    struct TLayerCall {
        bool ok = false;
        std::uint32_t code = 0;       // the layer's error when it failed
        std::int64_t ms = 0;
        std::int64_t failures = 0;    // the request's failure count after it
    };
    enum class EReceive { Received, SendAgain, Failed };
    enum class EChallenge { None, Answered, Failed };

    void Initialize();
    void RunRequest(TRequestContext& ctx);
    void ReadRequestSettings(TRequestContext& ctx);
    bool OpenPipes(TRequestContext& ctx);
    bool CrackAddress(TRequestContext& ctx);
    tarvell::platform::http::HINTERNET OpenHandles(TRequestContext& ctx);
    bool AddRequestHeaders(TRequestContext& ctx, tarvell::platform::http::HINTERNET request);
    bool ApplyRequestOptions(TRequestContext& ctx, tarvell::platform::http::HINTERNET request);
    bool SendAndReceive(TRequestContext& ctx);
    template <typename Call>
    TLayerCall TimeLayerCall(Call&& call);
    bool MayRetry(TRequestContext& ctx, tarvell::platform::http::HINTERNET request, const TLayerCall& call,
                  std::uint32_t moduleCode);
    bool SendWithRetry(TRequestContext& ctx, tarvell::platform::http::HINTERNET request, std::uint64_t total);
    bool Upload(TRequestContext& ctx, tarvell::platform::http::HINTERNET request, std::uint64_t total);
    EReceive ReceiveWithRetry(TRequestContext& ctx, tarvell::platform::http::HINTERNET request);
    EChallenge AnswerChallenge(TRequestContext& ctx, tarvell::platform::http::HINTERNET request);
    void NotifyHighWater(std::uint64_t heldBefore);
    bool ReadResponseData(TRequestContext& ctx);
    bool ReadBody(TRequestContext& ctx);
    // The failure recorders return false, for `return Fail(...)` in a step.
    bool Fail(TRequestContext& ctx, std::uint32_t moduleCode, std::uint32_t systemCode, bool notRetryable);
    bool FailLayer(TRequestContext& ctx, std::uint32_t moduleCode);
    bool FailStopped(TRequestContext& ctx, std::uint32_t moduleCode);
    bool StoreHandle(tarvell::platform::http::HINTERNET THttpConnectionHandles::*field,
                     tarvell::platform::http::HINTERNET handle);
    tarvell::platform::http::HINTERNET GetRequestHandle() const;
    void CloseHandles();
    void StopRequest(bool keepForNext);
    void SleepUnlessStopped(std::uint32_t ms);
    bool WaitForBodyRoom();
    void WakeBodyWaiter();
    bool ReachedBodyEnd() const;

    tarvell::sys::TLockedValue<bool> m_stop{false};
    tarvell::sys::TLockedValue<bool> m_busy{false};
    tarvell::sys::TLockedValue<bool> m_headersOnly{false};
    tarvell::sys::CSafeDataHolder<_TDownloadError> m_lastError;
    // The finished event: manual reset, signalled whenever no request runs.
    // Its mutex also wakes a retry delay when the request is stopped.
    std::mutex m_finishedMutex;
    std::condition_variable m_finishedCv;
    bool m_finished = true;
    // A stop from another thread that no request has taken yet (finished mutex).
    bool m_stopPending = false;
    std::thread::id m_stopThread;
    tarvell::sys::TLockedValue<std::uint64_t> m_bodyLimit{0};
    // The end set by EndBodyAt (0: none) and the body bytes the running
    // request has read. Each side writes its own before it reads the other's,
    // so an end that comes while the request goes back to wait for data is
    // seen by one of them.
    std::atomic<std::uint64_t> m_bodyEnd{0};
    std::atomic<std::uint64_t> m_bodyReceived{0};
    std::uint64_t m_highWater = 0;          // finished mutex
    std::function<void()> m_onHighWater;    // finished mutex
    tarvell::sys::CSafeDataHolder<THttpConnectionHandles> m_handles;
    tarvell::sys::CSafeDataHolder<tarvell::web::TWebAddress> m_address;
    tarvell::sys::CSafeDataHolder<std::wstring> m_url;
    tarvell::sys::CSafeDataHolder<std::wstring> m_contentType;
    tarvell::sys::CSafeDataHolder<redirect::TRedirectPolicy> m_redirectPolicy{redirect::kRedirectPolicyDefault};
    tarvell::sys::CSafeDataHolder<_TResponseData> m_response;
    CHttpHeaders m_requestHeaders;
    CHttpHeaders m_responseHeaders;
    tarvell::io::CIOStreamVec<char> m_requestBody;
    CBodyPipe m_responseBody{*this};
};

} // namespace tarvell::http
