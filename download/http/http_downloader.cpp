#include "download/http/http_downloader.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

#include "core/util/text_utils.h"
#include "download/http/http_query.h"
#include "download/http/url_helpers.h"
#include "localisation/names/setting_names.h"

namespace tarvell::http {

namespace layer = tarvell::platform::http;
using tarvell::platform::http::HINTERNET;

namespace {

constexpr std::uint64_t kDefaultItemId = 12345;
constexpr std::uint32_t kDefaultBufferSize = 0xFFFF;
// A transfer buffer larger than this gains nothing and risks the allocation.
constexpr std::uint32_t kMaxBufferSize = 64u * 1024 * 1024;
constexpr std::uint32_t kDefaultRestarts = 16;
constexpr std::uint32_t kDefaultDelay = 100;
constexpr std::uint32_t kErrInvalidHeader = 12153;
constexpr std::uint32_t kAddAndReplace = 0xA0000000; // add | replace

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HoldsLineBreak(const std::wstring& text)
{
    return text.find_first_of(std::wstring(L"\r\n\0", 3)) != std::wstring::npos;
}

} // namespace

// What one request reads once when it starts, and its running values.
struct CHttpDownloader::TRequestContext {
    TResult result = 0;
    bool headersOnly = false;
    redirect::TRedirectPolicy policy = redirect::kRedirectPolicyDefault;
    std::wstring verb;
    std::wstring userAgent;
    std::uint32_t bufferSize = kDefaultBufferSize;
    std::uint32_t restarts = kDefaultRestarts;
    std::uint32_t delay = kDefaultDelay;
    std::uint64_t byteLimit = 0;
    std::wstring url;
    std::wstring contentType;
    tarvell::web::TNetProxy proxy;
    tarvell::web::TNetCredentials credentials;
    tarvell::web::TWebAddress address;
    std::vector<char> requestBody;
    bool requestBodyRead = false;
    bool hasContentLength = false;
};

CHttpDownloader::CHttpDownloader() : CHttpDownloader(kDefaultItemId) {}

CHttpDownloader::CHttpDownloader(std::uint64_t itemId) : tarvell::web::CWebDownloader(itemId)
{
    Initialize();
}

CHttpDownloader::~CHttpDownloader()
{
    TResult r = 0;
    Stop(r);
}

void CHttpDownloader::Initialize()
{
    {
        std::lock_guard<std::mutex> g(m_finishedMutex);
        m_finished = true;
        m_stopPending = false;
    }
    m_busy.Set(false);
    m_stop.Set(false);
    m_headersOnly.Set(false);
    m_status.Set(tarvell::web::kDwnldStatusReady);
    m_redirectPolicy.Set(redirect::kRedirectPolicyDefault);
}

// ------------------------------------------------------------ plain slots

void CHttpDownloader::GetUrlPath(std::wstring& path) const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<tarvell::web::TWebAddress>> g(m_address);
    path = m_address.Value().path + m_address.Value().extra;
}

void CHttpDownloader::GetScheme(std::wstring& scheme) const
{
    scheme = m_address.Get().scheme;
}

void CHttpDownloader::GetHost(std::wstring& host) const
{
    host = m_address.Get().host;
}

std::int32_t CHttpDownloader::GetPort() const
{
    return m_address.Get().port;
}

void CHttpDownloader::GetUrl(std::wstring& url) const
{
    url = m_url.Get();
}

void CHttpDownloader::GetContentType(std::wstring& contentType) const
{
    contentType = m_contentType.Get();
}

tarvell::io::COStreamBase<char>* CHttpDownloader::GetRequestBodyStream()
{
    return &m_requestBody;
}

void CHttpDownloader::SetUrl(const std::wstring& url)
{
    m_address.Set(tarvell::web::TWebAddress());
    std::wstring trimmed = url;
    tarvell::util::TrimString(trimmed);
    m_url.Set(trimmed);
    tarvell::web::TWebAddress a;
    if (CrackUrl(trimmed, a.scheme, a.host, a.path, a.extra, a.port) == 0)
        m_address.Set(a);
}

void CHttpDownloader::SetContentType(const std::wstring& contentType)
{
    m_contentType.Set(contentType);
}

tarvell::web::CBaseWebHeaders* CHttpDownloader::GetRequestHeaders()
{
    return &m_requestHeaders;
}

tarvell::web::CBaseWebHeaders* CHttpDownloader::GetResponseHeaders()
{
    return &m_responseHeaders;
}

tarvell::io::CIStreamBase<char>* CHttpDownloader::GetResponseBodyStream()
{
    return &m_responseBody;
}

void CHttpDownloader::SetRedirectPolicy(redirect::TRedirectPolicy policy)
{
    m_redirectPolicy.Set(policy);
}

void CHttpDownloader::SetBodyBufferLimit(std::uint64_t bytes)
{
    m_bodyLimit.Set(bytes);
    // A request waiting for room takes the new limit at once.
    WakeBodyWaiter();
}

void CHttpDownloader::EndBodyAt(std::uint64_t bytes)
{
    m_bodyEnd.store(bytes);
    // The request may have read all of it and gone back to wait for more:
    // closing its handles ends the wait, and the request, seeing its end
    // reached, ends complete.
    if (ReachedBodyEnd())
        CloseHandles();
}

bool CHttpDownloader::ReachedBodyEnd() const
{
    const std::uint64_t end = m_bodyEnd.load();
    return end > 0 && m_bodyReceived.load() >= end;
}

void CHttpDownloader::SetBodyHighWater(std::uint64_t bytes, std::function<void()> callback)
{
    std::lock_guard<std::mutex> g(m_finishedMutex);
    m_highWater = callback ? bytes : 0;
    m_onHighWater = std::move(callback);
}

bool CHttpDownloader::CBodyPipe::Read(char* buffer, std::uint32_t length, std::int32_t& count)
{
    const bool ok = tarvell::io::CIOStreamVec<char>::Read(buffer, length, count);
    if (ok)
        m_owner.WakeBodyWaiter();
    return ok;
}

void CHttpDownloader::WakeBodyWaiter()
{
    if (m_bodyLimit.Get() == 0)
        return;
    std::lock_guard<std::mutex> g(m_finishedMutex);
    m_finishedCv.notify_all();
}

// False when the request was stopped while it waited.
bool CHttpDownloader::WaitForBodyRoom()
{
    std::unique_lock<std::mutex> lock(m_finishedMutex);
    m_finishedCv.wait(lock, [this] {
        const std::uint64_t limit = m_bodyLimit.Get();
        return tarvell::sys::GetLockedBool(m_stop) || limit == 0 || m_responseBody.GetSize() < limit;
    });
    return !tarvell::sys::GetLockedBool(m_stop);
}

bool CHttpDownloader::IsBusy() const
{
    return tarvell::sys::GetLockedBool(m_busy);
}

bool CHttpDownloader::IsStopped() const
{
    return tarvell::sys::GetLockedBool(m_stop);
}

bool CHttpDownloader::CanRetry() const
{
    const _TDownloadError e = m_lastError.Get();
    if (e.result == 0)
        return true;
    return !e.notRetryable && !IsFatalNetError(GetSystemCode(e.result));
}

TResult CHttpDownloader::GetError() const
{
    return m_lastError.Get().result;
}

void CHttpDownloader::GetResponseContentType(std::wstring& contentType) const
{
    contentType = m_response.Get().contentType;
}

std::int64_t CHttpDownloader::GetContentLength() const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<_TResponseData>> g(m_response);
    return m_response.Value().length;
}

void CHttpDownloader::GetContentEncoding(std::wstring& encoding) const
{
    encoding = m_response.Get().contentEncoding;
}

void CHttpDownloader::GetLocation(std::wstring& location) const
{
    location = m_response.Get().location;
}

void CHttpDownloader::GetResponseCookies(std::wstring& cookies) const
{
    cookies = m_response.Get().cookies;
}

std::int32_t CHttpDownloader::GetStatusCode() const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<_TResponseData>> g(m_response);
    return m_response.Value().statusCode;
}

// ------------------------------------------------------------ control

TResult CHttpDownloader::Download(TResult& result)
{
    return DownloadEx(result, false);
}

TResult CHttpDownloader::Retry(TResult& result)
{
    return DownloadEx(result, tarvell::sys::GetLockedBool(m_headersOnly));
}

TResult CHttpDownloader::Abort(TResult& result)
{
    StopRequest(false);
    result = 0;
    return result;
}

TResult CHttpDownloader::Stop(TResult& result)
{
    StopRequest(true);
    std::unique_lock<std::mutex> lock(m_finishedMutex);
    m_finishedCv.wait(lock, [this] { return m_finished; });
    result = 0;
    return result;
}

void CHttpDownloader::StopRequest(bool keepForNext)
{
    {
        // Set with the pending mark in one step, so that a request starting
        // now either sees both or is already running and gets its handles
        // closed below. Wakes a retry delay or a wait for room at once.
        std::lock_guard<std::mutex> g(m_finishedMutex);
        m_stop.Set(true);
        if (keepForNext) {
            m_stopPending = true;
            m_stopThread = std::this_thread::get_id();
        }
        m_finishedCv.notify_all();
    }
    CloseHandles();
}

void CHttpDownloader::SleepUnlessStopped(std::uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_finishedMutex);
    m_finishedCv.wait_for(lock, std::chrono::milliseconds(ms),
                          [this] { return tarvell::sys::GetLockedBool(m_stop); });
}

bool CHttpDownloader::StoreHandle(HINTERNET THttpConnectionHandles::*field, HINTERNET handle)
{
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<THttpConnectionHandles>> g(m_handles);
        // A stop that came while the handle was being opened has already
        // closed the others; this one must not outlive it.
        if (!tarvell::sys::GetLockedBool(m_stop)) {
            m_handles.Value().*field = handle;
            return true;
        }
    }
    layer::CloseHandle(handle);
    return false;
}

HINTERNET CHttpDownloader::GetRequestHandle() const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<THttpConnectionHandles>> g(m_handles);
    return m_handles.Value().request;
}

void CHttpDownloader::CloseHandles()
{
    THttpConnectionHandles h;
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<THttpConnectionHandles>> g(m_handles);
        h = m_handles.Value();
        m_handles.Value() = THttpConnectionHandles();
    }
    // Closed in this order; the layer wakes any call blocked on them.
    for (HINTERNET handle : {h.request, h.connection, h.session}) {
        if (handle != nullptr)
            layer::CloseHandle(handle);
    }
}

bool CHttpDownloader::Fail(TRequestContext& ctx, std::uint32_t moduleCode, std::uint32_t systemCode,
                           bool notRetryable)
{
    ctx.result = MakeResult(moduleCode, systemCode);
    m_lastError.Set({ctx.result, notRetryable});
    return false;
}

// A layer call that failed after a stop closed its handle may report
// anything (an invalid handle, a dropped connection): it was the stop.
bool CHttpDownloader::FailLayer(TRequestContext& ctx, std::uint32_t moduleCode)
{
    const std::uint32_t code = layer::GetLastError();
    return Fail(ctx, moduleCode, IsStopped() ? layer::kErrOperationCancelled : code, false);
}

bool CHttpDownloader::FailStopped(TRequestContext& ctx, std::uint32_t moduleCode)
{
    return Fail(ctx, moduleCode, layer::kErrOperationCancelled, false);
}

// ------------------------------------------------------------ the request

TResult CHttpDownloader::DownloadEx(TResult& result, bool headersOnly)
{
    // 1. Start. Busy, stop and the finished event change together, so a Stop
    // that sees the object busy also finds the event reset and waits. One
    // request at a time: a second caller is refused without touching the
    // running request's state, pipes or results.
    // A stop from another thread that no request has taken is this request's.
    bool stoppedBefore = false;
    {
        std::lock_guard<std::mutex> g(m_finishedMutex);
        if (m_busy.Exchange(true)) {
            result = MakeResult(kModHttpRequestBodyBusy, tarvell::sys::kErrAlreadyExists);
            return result;
        }
        m_finished = false;
        stoppedBefore = m_stopPending && m_stopThread != std::this_thread::get_id();
        m_stopPending = false;
        m_stop.Set(stoppedBefore);
    }

    TRequestContext ctx;
    const std::int64_t started = NowMs();
    m_lastError.Set(_TDownloadError());
    m_status.Set(tarvell::web::kDwnldStatusRunning);
    m_response.Set(_TResponseData());
    m_responseHeaders.RemoveAll();
    m_bodyReceived.store(0);
    m_bodyEnd.store(0);
    m_headersOnly.Set(headersOnly);
    ctx.headersOnly = headersOnly;

    if (stoppedBefore)
        FailStopped(ctx, kModHttpSession);
    else
        RunRequest(ctx);

    // 19. End, on every path.
    m_requestBody.Close();
    CloseHandles();
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<tarvell::web::TDwnldStatistic>> g(m_statistic);
        auto& s = m_statistic.Value();
        s.elapsedTime = NowMs() - started;
        if (s.networkTime > 0)
            s.averageSpeed = static_cast<double>(s.bytesReceived) / static_cast<double>(s.networkTime);
        if (s.readCount > 0)
            s.averageChunkSize = static_cast<double>(s.bytesReceived) / static_cast<double>(s.readCount);
    }
    m_status.Set(ctx.result != 0 ? tarvell::web::kDwnldStatusFailed : tarvell::web::kDwnldStatusCompleted);
    {
        // A stop that came after the request had all it asked for changes
        // nothing; one that came during it was taken by it.
        std::lock_guard<std::mutex> g(m_finishedMutex);
        if (ctx.result == 0)
            m_stop.Set(false);
        m_stopPending = false;
        m_busy.Set(false);
        m_finished = true;
        m_finishedCv.notify_all();
    }
    result = ctx.result;
    return result;
}

void CHttpDownloader::RunRequest(TRequestContext& ctx)
{
    ReadRequestSettings(ctx);
    if (!OpenPipes(ctx) || !CrackAddress(ctx))
        return;
    const HINTERNET request = OpenHandles(ctx);
    if (request == nullptr || !AddRequestHeaders(ctx, request) || !ApplyRequestOptions(ctx, request))
        return;

    if (!SendAndReceive(ctx) || !ReadResponseData(ctx) || ctx.headersOnly)
        return;
    ReadBody(ctx);
}

void CHttpDownloader::ReadRequestSettings(TRequestContext& ctx)
{
    // 2. What the request reads once.
    ctx.policy = m_redirectPolicy.Get();
    if (auto* options = GetOptions()) {
        namespace n = tarvell::names;
        std::wstring text;
        std::uint32_t number = 0;
        std::uint64_t number64 = 0;
        ctx.verb = options->GetString(n::kHttpVerb, text) == 0 ? text : L"GET";
        text.clear();
        ctx.userAgent = options->GetString(n::kHttpUserAgent, text) == 0 ? text : n::kDefaultUserAgent;
        if (options->GetULong(n::kWebBufferSizeToReadResponse, number) == 0)
            ctx.bufferSize = number;
        if (options->GetULong(n::kWebNumberOfRestarts, number) == 0)
            ctx.restarts = number;
        if (options->GetULong(n::kWebDelayBetweenAttempts, number) == 0)
            ctx.delay = number;
        if (options->GetULongLong(n::kWebNumberOfBytesToDownload, number64) == 0)
            ctx.byteLimit = number64;
    } else {
        ctx.verb = L"GET";
        ctx.userAgent = tarvell::names::kDefaultUserAgent;
    }
    // A zero-sized buffer would read nothing and end the body early as if
    // it were complete.
    if (ctx.bufferSize == 0)
        ctx.bufferSize = kDefaultBufferSize;
    ctx.bufferSize = std::min(ctx.bufferSize, kMaxBufferSize);
    ctx.url = m_url.Get();
    ctx.contentType = m_contentType.Get();
    GetProxy(ctx.proxy);
    GetCredentials(ctx.credentials);
    m_statistic.Set(tarvell::web::TDwnldStatistic());
}

bool CHttpDownloader::OpenPipes(TRequestContext& ctx)
{
    // 3. Pipes.
    m_responseBody.Close();
    if (const std::uint32_t status = m_responseBody.Open(); status != 0)
        return Fail(ctx, kModHttpResponsePipe, status, true);
    if (m_requestBody.Open() != 0)
        return Fail(ctx, kModHttpRequestBodyBusy, tarvell::sys::kErrAlreadyExists, true);
    return true;
}

bool CHttpDownloader::CrackAddress(TRequestContext& ctx)
{
    // 4. The address.
    tarvell::web::TWebAddress& a = ctx.address;
    if (const std::uint32_t code = CrackUrl(ctx.url, a.scheme, a.host, a.path, a.extra, a.port); code != 0)
        return Fail(ctx, kModHttpCrackUrl, code, true);
    m_address.Set(a);
    if (a.host.empty())
        return Fail(ctx, kModHttpEmptyHostOrPath, tarvell::sys::kErrInvalidParameter, true);
    // An address without a path asks for the root, as HTTP requires.
    if (a.path.empty())
        a.path = L"/";
    return true;
}

// 5. to 8. Session, connection and request; null after a failure.
HINTERNET CHttpDownloader::OpenHandles(TRequestContext& ctx)
{
    const tarvell::web::TWebAddress& a = ctx.address;
    if (IsStopped()) {
        FailStopped(ctx, kModHttpSession);
        return nullptr;
    }
    HINTERNET session = nullptr;
    if (ctx.proxy.IsInUse() && ctx.proxy.type == 1) {
        // A proxy taken from the system settings is the system's choice for
        // each address (its scheme, its kind, its bypass list), made again
        // after a redirect; a proxy of the user's own serves every address.
        session = layer::Open(ctx.userAgent, layer::kAccessTypeDefaultProxy);
    } else if (ctx.proxy.IsInUse()) {
        const std::wstring name = tarvell::util::Utf8ToWide(ctx.proxy.host) + L":" + std::to_wstring(ctx.proxy.port);
        session = layer::Open(ctx.userAgent, layer::kAccessTypeNamedProxy, name);
    } else {
        session = layer::Open(ctx.userAgent, layer::kAccessTypeNoProxy);
    }
    if (session == nullptr) {
        FailLayer(ctx, kModHttpSession);
        return nullptr;
    }
    if (!StoreHandle(&THttpConnectionHandles::session, session) || IsStopped()) {
        FailStopped(ctx, kModHttpConnect);
        return nullptr;
    }

    std::wstring host = a.host;
    if (host.size() >= 2 && host.front() == L'[' && host.back() == L']')
        host = host.substr(1, host.size() - 2);
    HINTERNET connection = layer::Connect(session, host, static_cast<std::uint16_t>(a.port));
    if (connection == nullptr) {
        FailLayer(ctx, kModHttpConnect);
        return nullptr;
    }
    if (!StoreHandle(&THttpConnectionHandles::connection, connection) || IsStopped()) {
        FailStopped(ctx, kModHttpOpenRequest);
        return nullptr;
    }

    const bool secure = tarvell::util::CompareNoCase(a.scheme, L"https") == 0;
    HINTERNET request = layer::OpenRequest(connection, ctx.verb, a.path + a.extra, {}, {},
                                           secure ? std::uint32_t{layer::kFlagSecure} : 0u);
    if (request == nullptr) {
        FailLayer(ctx, kModHttpOpenRequest);
        return nullptr;
    }
    if (!StoreHandle(&THttpConnectionHandles::request, request) || IsStopped()) {
        FailStopped(ctx, kModHttpAddHeaders);
        return nullptr;
    }
    return request;
}

bool CHttpDownloader::AddRequestHeaders(TRequestContext& ctx, HINTERNET request)
{
    // 9. Request headers in one call. Every Cookie pair goes into one Cookie
    // header: with replace semantics several would leave only the last.
    {
        std::wstring text;
        std::vector<std::wstring> cookies;
        const std::int32_t count = m_requestHeaders.GetCount();
        for (std::int32_t i = 0; i < count; ++i) {
            std::wstring name;
            std::wstring value;
            if (m_requestHeaders.GetAt(i, name, value) != 0)
                continue;
            tarvell::util::TrimString(name);
            tarvell::util::TrimString(value);
            if (value.empty())
                continue;
            // A line break would let a value start a header of its own.
            if (HoldsLineBreak(name) || HoldsLineBreak(value))
                return Fail(ctx, kModHttpAddHeaders, kErrInvalidHeader, true);
            if (tarvell::util::CompareNoCase(name, L"Cookie") == 0) {
                cookies.push_back(value);
                continue;
            }
            text += name + L": " + value + L"\r\n";
        }
        if (!cookies.empty()) {
            const std::wstring joined = JoinCookieValues(cookies);
            if (!joined.empty())
                text += L"Cookie: " + joined + L"\r\n";
        }
        if (!text.empty() && !layer::AddRequestHeaders(request, text, kAddAndReplace))
            return FailLayer(ctx, kModHttpAddHeaders);
    }
    return true;
}

// 10. to 13.
bool CHttpDownloader::ApplyRequestOptions(TRequestContext& ctx, HINTERNET request)
{
    // 10. Proxy login. A record from the system settings holds the login of
    // the first variable set, but the layer chooses the variable per address
    // and gives each proxy the login written with it, and no other.
    // A login the layer refuses (a control character in it) is refused on
    // every try.
    const auto failLogin = [&](std::uint32_t moduleCode) {
        return IsStopped() ? FailStopped(ctx, moduleCode) : Fail(ctx, moduleCode, layer::GetLastError(), true);
    };
    if (ctx.proxy.IsInUse() && ctx.proxy.type != 1 && !ctx.proxy.user.empty()) {
        if (!layer::SetOption(request, layer::kOptionProxyUsername, ctx.proxy.user))
            return failLogin(kModHttpProxyUser);
        if (!layer::SetOption(request, layer::kOptionProxyPassword, ctx.proxy.password))
            return failLogin(kModHttpProxyPassword);
    }

    // 11. Server credentials are applied when the server asks for them
    // (SendAndReceive): the layer knows the schemes only from a challenge.

    // 12. Redirect policy.
    if (ctx.policy == redirect::kRedirectPolicyNever || ctx.policy == redirect::kRedirectPolicyAlways) {
        const std::uint32_t value = ctx.policy == redirect::kRedirectPolicyNever ? layer::kRedirectPolicyNever
                                                                                 : layer::kRedirectPolicyAlways;
        if (!layer::SetOption(request, layer::kOptionRedirectPolicy, value))
            return FailLayer(ctx, kModHttpRedirectPolicy);
    }
    if (IsStopped())
        return FailStopped(ctx, kModHttpAddHeaders);

    // 13. Content type of the request body.
    if (!ctx.contentType.empty()) {
        if (HoldsLineBreak(ctx.contentType))
            return Fail(ctx, kModHttpAddHeaders, kErrInvalidHeader, true);
        if (!layer::AddRequestHeaders(request, L"Content-Type: " + ctx.contentType, kAddAndReplace))
            return FailLayer(ctx, kModHttpAddHeaders);
    }
    return true;
}

// 14. to 16., and 11.: send, upload the body, receive; a time-out is tried
// again up to the restart limit, and a login challenge is answered once.
bool CHttpDownloader::SendAndReceive(TRequestContext& ctx)
{
    const HINTERNET request = GetRequestHandle();
    if (request == nullptr)
        return FailStopped(ctx, kModHttpSend);
    bool challenged = false;
    for (;;) {
        std::uint64_t total = m_requestBody.GetSize();
        if (ctx.requestBodyRead)
            total = ctx.requestBody.size();
        if (!SendWithRetry(ctx, request, total) || !Upload(ctx, request, total))
            return false;
        switch (ReceiveWithRetry(ctx, request)) {
        case EReceive::Failed: return false;
        case EReceive::SendAgain: continue;
        case EReceive::Received: break;
        }
        if (challenged || !ctx.credentials.IsUsable())
            return true;
        switch (AnswerChallenge(ctx, request)) {
        case EChallenge::Failed: return false;
        case EChallenge::None: return true;
        case EChallenge::Answered: challenged = true; break;
        }
    }
}

template <typename Call>
CHttpDownloader::TLayerCall CHttpDownloader::TimeLayerCall(Call&& call)
{
    TLayerCall outcome;
    const std::int64_t t = NowMs();
    outcome.ok = call();
    outcome.code = outcome.ok ? 0 : layer::GetLastError();
    outcome.ms = NowMs() - t;
    std::lock_guard<tarvell::sys::CSafeDataHolder<tarvell::web::TDwnldStatistic>> g(m_statistic);
    auto& s = m_statistic.Value();
    s.networkTime += outcome.ms;
    // A call that EndBodyAt ended is no failure.
    if (!outcome.ok && !ReachedBodyEnd())
        ++s.failureCount;
    outcome.failures = s.failureCount;
    return outcome;
}

// After a failed call: true when it may be tried again after the delay.
bool CHttpDownloader::MayRetry(TRequestContext& ctx, HINTERNET request, const TLayerCall& call,
                               std::uint32_t moduleCode)
{
    ctx.result = call.code;
    if (IsStopped())
        return FailStopped(ctx, moduleCode);
    // A refused head is what the server (or the proxy, to CONNECT) answers:
    // asking again cannot help.
    if (layer::IsHeadRefused(request))
        return Fail(ctx, moduleCode, call.code, true);
    if (call.code != layer::kErrTimeout || call.failures >= static_cast<std::int64_t>(ctx.restarts))
        return Fail(ctx, moduleCode, call.code, false);
    SleepUnlessStopped(ctx.delay);
    if (IsStopped())
        return FailStopped(ctx, moduleCode);
    return true;
}

// 14. Send.
bool CHttpDownloader::SendWithRetry(TRequestContext& ctx, HINTERNET request, std::uint64_t total)
{
    for (;;) {
        if (IsStopped())
            return FailStopped(ctx, kModHttpSend);
        const TLayerCall call =
            TimeLayerCall([&] { return layer::SendRequest(request, {}, nullptr, 0, total >= 1 ? total : 0); });
        if (call.ok) {
            ctx.result = 0;
            return true;
        }
        if (!MayRetry(ctx, request, call, kModHttpSend))
            return false;
    }
}

// 15. The request body, kept so that a repeated send can give it again.
bool CHttpDownloader::Upload(TRequestContext& ctx, HINTERNET request, std::uint64_t total)
{
    if (total == 0)
        return true;
    if (IsStopped())
        return FailStopped(ctx, kModHttpUpload);
    if (!ctx.requestBodyRead) {
        ctx.requestBody.reserve(static_cast<std::size_t>(total));
        std::vector<char> chunk(ctx.bufferSize);
        std::int32_t got = 0;
        while (m_requestBody.Read(chunk.data(), static_cast<std::uint32_t>(chunk.size()), got) && got > 0)
            ctx.requestBody.insert(ctx.requestBody.end(), chunk.data(), chunk.data() + got);
        ctx.requestBodyRead = true;
    }
    std::size_t done = 0;
    while (done < ctx.requestBody.size()) {
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::size_t>(ctx.requestBody.size() - done, ctx.bufferSize));
        std::uint32_t written = 0;
        if (!layer::WriteData(request, ctx.requestBody.data() + done, piece, &written))
            return FailLayer(ctx, kModHttpUpload);
        // A write that takes nothing would never end.
        if (written == 0)
            return Fail(ctx, kModHttpUpload, layer::kErrConnectionError, false);
        done += written;
    }
    return true;
}

// 16. Receive. After a time-out the layer needs the request sent again, so
// a retry starts over at the send.
CHttpDownloader::EReceive CHttpDownloader::ReceiveWithRetry(TRequestContext& ctx, HINTERNET request)
{
    if (IsStopped()) {
        FailStopped(ctx, kModHttpReceive);
        return EReceive::Failed;
    }
    const TLayerCall call = TimeLayerCall([&] { return layer::ReceiveResponse(request); });
    if (call.ok) {
        ctx.result = 0;
        return EReceive::Received;
    }
    return MayRetry(ctx, request, call, kModHttpReceive) ? EReceive::SendAgain : EReceive::Failed;
}

// 11. Server credentials, when the server asks for a login.
CHttpDownloader::EChallenge CHttpDownloader::AnswerChallenge(TRequestContext& ctx, HINTERNET request)
{
    std::uint32_t status = 0;
    std::uint32_t length = sizeof(status);
    if (!layer::QueryHeaders(request, layer::kQueryStatusCode | layer::kQueryFlagNumber, nullptr, &status, &length,
                             nullptr) ||
        status != 401)
        return EChallenge::None;
    std::uint32_t supported = 0, first = 0, target = 0;
    if (!layer::QueryAuthSchemes(request, &supported, &first, &target)) {
        FailLayer(ctx, kModHttpAuthSchemes);
        return EChallenge::Failed;
    }
    if (!layer::SetCredentials(request, target, first, ctx.credentials.user, ctx.credentials.password)) {
        FailLayer(ctx, kModHttpServerCredentials);
        return EChallenge::Failed;
    }
    return EChallenge::Answered;
}

bool CHttpDownloader::ReadResponseData(TRequestContext& ctx)
{
    const HINTERNET request = GetRequestHandle();
    if (IsStopped() || request == nullptr)
        return FailStopped(ctx, kModHttpReceive);
    _TResponseData data;
    std::uint32_t status = 0;
    std::uint32_t length = sizeof(status);
    if (layer::QueryHeaders(request, layer::kQueryStatusCode | layer::kQueryFlagNumber, nullptr, &status, &length,
                            nullptr))
        data.statusCode = static_cast<std::int32_t>(status);
    else if (layer::GetLastError() == 0)
        data.statusCode = 0;

    std::int64_t contentLength = 0;
    if (QueryContentLength(request, contentLength) == 0) {
        data.length = contentLength;
        ctx.hasContentLength = true;
    }
    std::wstring text;
    if (QueryHeaderText(request, layer::kQueryContentType, text) == 0)
        data.contentType = text;
    if (QueryHeaderText(request, layer::kQueryContentEncoding, text) == 0)
        data.contentEncoding = text;
    if (QueryHeaderText(request, layer::kQueryLocation, text) == 0)
        data.location = text;
    if (QueryResponseCookies(request, text) == 0)
        data.cookies = text;
    m_response.Set(data);

    if (QueryHeaderText(request, layer::kQueryRawHeadersCrlf, text) == 0)
        ParseRawHeaders(text, &m_responseHeaders);
    // Queries on a handle a stop closed fail and leave the reset values.
    return !IsStopped() || FailStopped(ctx, kModHttpReceive);
}

bool CHttpDownloader::ReadBody(TRequestContext& ctx)
{
    std::uint64_t received = 0;
    for (;;) {
        // A stop before the body is complete leaves it incomplete: never a
        // success with part of the body.
        if (!WaitForBodyRoom())
            return FailStopped(ctx, kModHttpDataAvailable);
        std::uint64_t limit = ctx.byteLimit;
        if (const std::uint64_t end = m_bodyEnd.load(); end > 0 && (limit == 0 || end < limit))
            limit = end;
        if (limit > 0 && received >= limit)
            return true;
        // From here on an EndBodyAt that finds the body complete closes the
        // handles: whatever fails then, the body is whole.
        const HINTERNET request = GetRequestHandle();
        if (request == nullptr)
            return ReachedBodyEnd() || FailStopped(ctx, kModHttpDataAvailable);

        std::uint32_t available = 0;
        const TLayerCall query = TimeLayerCall([&] { return layer::QueryDataAvailable(request, &available); });
        if (!query.ok)
            return ReachedBodyEnd() || FailLayer(ctx, kModHttpDataAvailable);
        if (available == 0)
            return true; // the end of the body
        if (IsStopped())
            return FailStopped(ctx, kModHttpDataAvailable);

        // Read straight into the response pipe's storage: a large body is
        // copied once less on its way to the file.
        std::uint32_t want = std::min(ctx.bufferSize, available);
        if (limit > 0)
            want = static_cast<std::uint32_t>(std::min<std::uint64_t>(want, limit - received));
        std::uint32_t read = 0;
        const std::uint64_t heldBefore = m_responseBody.GetSize();
        const TLayerCall call = TimeLayerCall([&] {
            bool ok = true;
            m_responseBody.WriteDirect(want, [&](char* to, std::uint32_t room) {
                std::uint32_t got = 0;
                if (!layer::ReadData(request, to, room, &got)) {
                    ok = false;
                    return 0u;
                }
                read += got;
                return got;
            });
            return ok;
        });
        const std::uint32_t pipeCode = m_responseBody.GetErrorCode();
        {
            std::lock_guard<tarvell::sys::CSafeDataHolder<tarvell::web::TDwnldStatistic>> g(m_statistic);
            auto& s = m_statistic.Value();
            ++s.readCount;
            s.lastChunkSize = read;
            if (query.ms + call.ms != 0)
                s.currentSpeed = static_cast<double>(read) / static_cast<double>(query.ms + call.ms);
            if (call.ok && read == 0)
                ++s.emptyReadCount;
        }
        if (!call.ok)
            return ReachedBodyEnd() || FailLayer(ctx, kModHttpRead);
        if (pipeCode != 0)
            return Fail(ctx, kModHttpResponsePipeWrite, pipeCode, true);
        if (read == 0)
            return IsStopped() ? FailStopped(ctx, kModHttpRead) : true;

        received += read;
        m_bodyReceived.store(received);
        if (!ctx.hasContentLength) {
            std::lock_guard<tarvell::sys::CSafeDataHolder<_TResponseData>> g(m_response);
            m_response.Value().length += read;
        }
        {
            std::lock_guard<tarvell::sys::CSafeDataHolder<tarvell::web::TDwnldStatistic>> g(m_statistic);
            m_statistic.Value().bytesReceived += read;
        }
        NotifyHighWater(heldBefore);
    }
}

void CHttpDownloader::NotifyHighWater(std::uint64_t heldBefore)
{
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> g(m_finishedMutex);
        if (m_highWater == 0 || heldBefore >= m_highWater || m_responseBody.GetSize() < m_highWater)
            return;
        callback = m_onHighWater;
    }
    callback();
}

} // namespace tarvell::http
