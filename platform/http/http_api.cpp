// The public steps: each checks its handle and arguments, takes the
// request's call lock and hands over to the transfer (transfer.h).
#include "platform/http/http_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http/auth_challenge.h"
#include "platform/http/handle_table.h"
#include "platform/http/header_query.h"
#include "platform/http/last_error.h"
#include "platform/http/layer_text.h"
#include "platform/http/request_headers.h"
#include "platform/http/session_options.h"
#include "platform/http/transfer.h"

namespace tarvell::platform::http {

using namespace detail;

namespace {

// Ends a step with the error a helper returned (0: success).
bool Done(std::uint32_t error)
{
    // The step's boolean result is whatever Succeed or Fail returns, and an error of 0 selects
    // Succeed.
    return error == 0 ? Succeed() : Fail(error);
}

// A host containing a colon is treated as an IPv6 literal (Connect has already stripped any
// brackets), and only hex digits, colons and dots pass, so "::1" passes and sets ipv6. Any other
// host allows ASCII letters, digits, '-', '.', '_' and any character of 0x80 or above, so
// "example.com" passes and "a b" fails on the space.
bool ValidHost(std::wstring_view host, bool& ipv6)
{
    ipv6 = false;
    if (host.empty())
        return false;
    if (host.find(L':') != std::wstring_view::npos) {
        ipv6 = true;
        return std::all_of(host.begin(), host.end(), [](wchar_t c) {
            return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') || c == L':' ||
                   c == L'.';
        });
    }
    return std::all_of(host.begin(), host.end(), [](wchar_t c) {
        return c >= 0x80 || (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
               c == L'-' || c == L'.' || c == L'_';
    });
}

} // namespace


std::uint32_t GetLastError()
{
    return LastError();
}

HINTERNET Open(std::wstring_view agent, std::uint32_t accessType, std::wstring_view proxyName,
               std::wstring_view proxyBypass)
{
    // Copies the process-wide defaults as they stand at this call; a later SetSessionDefaults does
    // not reach a session opened before it.
    return Open(agent, accessType, proxyName, proxyBypass, GetSessionDefaults());
}

HINTERNET Open(std::wstring_view agent, std::uint32_t accessType, std::wstring_view proxyName,
               std::wstring_view proxyBypass, const TSessionOptions& options)
{
    // Only the default, none and named proxy access types are accepted.
    if (accessType != kAccessTypeDefaultProxy && accessType != kAccessTypeNoProxy &&
        accessType != kAccessTypeNamedProxy) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    std::string proxy;
    if (accessType == kAccessTypeNamedProxy) {
        proxy = std::string(TrimView(ToUtf8(proxyName)));
        // One "host:port"; anything that could smuggle a URL part is refused.
        if (proxy.empty() || proxy.find_first_of("/@?# \t\r\n") != std::string::npos) {
            Fail(kErrInvalidParameter);
            return nullptr;
        }
        // A proxy with no colon, or a bracketed IPv6 literal with no port, gets port 80:
        // "proxy.local" becomes "proxy.local:80", and "[::1]" becomes "[::1]:80".
        if (proxy.find(':') == std::string::npos || proxy.back() == ']')
            proxy += ":80";
    }
    std::string bypass = ToUtf8(proxyBypass);
    // A CR or LF in the bypass list, the agent or the referrer makes the step fail with an
    // invalid-parameter error.
    if (bypass.find_first_of("\r\n") != std::string::npos) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    GlobalInit();
    auto session = std::make_shared<CSession>();
    session->m_agent = ToUtf8(agent);
    if (session->m_agent.find_first_of("\r\n") != std::string::npos) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    session->m_accessType = accessType;
    session->m_proxy = proxy;
    session->m_bypass = bypass;
    // receiveResponse keeps its default of -2, which TTimeouts defines as using the receive
    // time-out.
    TTimeouts& t = session->m_settings.timeouts;
    t.resolve = NormaliseTimeout(options.resolveMs);
    t.connect = NormaliseTimeout(options.connectMs);
    t.send = NormaliseTimeout(options.sendMs);
    t.receive = NormaliseTimeout(options.receiveMs);
    session->m_settings.caFile = options.caFile;
    HINTERNET h = Register(std::move(session));
    Succeed();
    return h;
}

HINTERNET Connect(HINTERNET sessionHandle, std::wstring_view host, std::uint16_t port)
{
    std::uint32_t error = 0;
    auto session = LookupAs<CSession>(sessionHandle, EKind::Session, error);
    if (!session) {
        Fail(error);
        return nullptr;
    }
    if (session->IsClosed()) {
        Fail(kErrInvalidHandle);
        return nullptr;
    }
    // "[::1]" is unbracketed for the check, and then bracketed again when stored, so m_host can be
    // placed straight into a URL.
    if (host.size() >= 2 && host.front() == L'[' && host.back() == L']')
        host = host.substr(1, host.size() - 2);
    bool ipv6 = false;
    if (!ValidHost(host, ipv6)) {
        // An empty host is a parameter error, while a host with a disallowed character is a URL
        // error.
        Fail(host.empty() ? kErrInvalidParameter : kErrInvalidUrl);
        return nullptr;
    }
    auto connection = std::make_shared<CConnection>();
    connection->m_session = session;
    connection->m_host = ipv6 ? "[" + ToUtf8(host) + "]" : ToUtf8(host);
    connection->m_port = port;
    {
        // The connection copies the session's settings under the session's lock. A later option or
        // time-out set on the session reaches only connections opened after it.
        std::lock_guard lock(session->m_settingsMutex);
        connection->m_settings = session->m_settings;
    }
    // The child link is made before the handle is registered, so once anyone can look up the
    // connection, closing the session already wakes it.
    session->AddChild(connection);
    HINTERNET h = Register(std::move(connection));
    Succeed();
    return h;
}

HINTERNET OpenRequest(HINTERNET connectionHandle, std::wstring_view verb, std::wstring_view object,
                      std::wstring_view version, std::wstring_view referrer, std::uint32_t flags)
{
    std::uint32_t error = 0;
    auto connection = LookupAs<CConnection>(connectionHandle, EKind::Connection, error);
    if (!connection) {
        Fail(error);
        return nullptr;
    }
    if (connection->IsClosed()) {
        Fail(kErrInvalidHandle);
        return nullptr;
    }
    // An empty verb means GET. The version must be empty or exactly "HTTP/1.1" or "HTTP/1.0".
    if (verb.empty())
        verb = L"GET";
    if (!IsToken(verb) || (!version.empty() && version != L"HTTP/1.1" && version != L"HTTP/1.0")) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    auto request = std::make_shared<CRequest>();
    if (!request->Init()) {
        Fail(kErrNotEnoughMemory);
        return nullptr;
    }
    // The encoded target gets a leading '/' when it lacks one, so "index.html" becomes
    // "/index.html" and an empty object becomes "/".
    std::string target = EncodeTarget(ToUtf8(object));
    if (target.empty() || target[0] != '/')
        target.insert(target.begin(), '/');
    const bool secure = (flags & kFlagSecure) != 0;
    std::uint16_t port = connection->m_port;
    if (port == kDefaultPort)
        port = secure ? kDefaultHttpsPort : kDefaultHttpPort;
    std::string url = secure ? "https://" : "http://";
    url += connection->m_host;
    if (port != (secure ? kDefaultHttpsPort : kDefaultHttpPort))
        url += ":" + std::to_string(port);
    url += target;
    request->m_connection = connection;
    request->m_verb = ToUtf8(verb);
    // Both URL fields start the same; QueryOption reports m_url.
    request->m_startUrl = url;
    request->m_url = url;
    request->m_referrer = ToUtf8(referrer);
    // A failure here returns before AddChild and Register, so the new request is freed when this
    // step returns.
    if (request->m_referrer.find_first_of("\r\n") != std::string::npos) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    {
        std::lock_guard lock(connection->m_settingsMutex);
        request->m_settings = connection->m_settings;
    }
    connection->AddChild(request);
    HINTERNET h = Register(std::move(request));
    Succeed();
    return h;
}

bool AddRequestHeaders(HINTERNET handle, std::wstring_view headers, std::uint32_t modifiers)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    std::vector<THeaderLine> lines;
    // The header text is parsed before the call lock is taken, so bad input fails without waiting
    // for a step already running on the request.
    if (!ParseHeaderText(headers, lines))
        return Fail(kErrInvalidHeader);
    // The call lock keeps header changes from overlapping any other step on this request.
    std::lock_guard call(r->m_callMutex);
    return Done(ApplyHeaders(r->m_requestHeaders, lines, modifiers));
}

bool AddRequestHeader(HINTERNET handle, std::wstring_view name, std::wstring_view value, std::uint32_t modifiers)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    std::vector<THeaderLine> lines(1);
    if (!MakeHeaderLine(name, value, lines[0]))
        return Fail(kErrInvalidHeader);
    std::lock_guard call(r->m_callMutex);
    return Done(ApplyHeaders(r->m_requestHeaders, lines, modifiers));
}

// Works on any handle kind and changes only that handle's own settings copy. Because children copy
// settings when they are opened, a value reaches only handles opened under this one afterwards.
bool SetOption(HINTERNET handle, std::uint32_t option, std::uint32_t value)
{
    auto object = Lookup(handle);
    if (!object)
        return Fail(kErrInvalidHandle);
    std::lock_guard lock(object->m_settingsMutex);
    TSettings& s = object->m_settings;
    // 0xFFFFFFFF means no limit; any other value is capped at 0x7FFFFFFF to fit an int, so
    // 0x80000000 is stored as 0x7FFFFFFF.
    const int ms = value == 0xFFFFFFFFu ? kInfiniteMs : static_cast<int>(std::min<std::uint32_t>(value, 0x7FFFFFFF));
    switch (option) {
    case kOptionConnectTimeout: s.timeouts.connect = ms; break;
    case kOptionSendTimeout: s.timeouts.send = ms; break;
    case kOptionReceiveTimeout: s.timeouts.receive = ms; break;
    case kOptionReceiveResponseTimeout: s.timeouts.receiveResponse = ms; break;
    case kOptionRedirectPolicy:
        if (value > kRedirectPolicyAlways)
            return Fail(kErrInvalidParameter);
        s.redirectPolicy = value;
        break;
    case kOptionMaxRedirects: s.maxRedirects = value; break;
    // The URL is read-only, and credential options take text, so the numeric form refuses them.
    case kOptionUrl: return Fail(kErrOptionNotSettable);
    case kOptionUsername:
    case kOptionPassword:
    case kOptionProxyUsername:
    case kOptionProxyPassword: return Fail(kErrInvalidParameter);
    default: return Fail(kErrInvalidOption);
    }
    return Succeed();
}

bool SetOption(HINTERNET handle, std::uint32_t option, std::wstring_view value)
{
    auto object = Lookup(handle);
    if (!object)
        return Fail(kErrInvalidHandle);
    const std::string v = ToUtf8(value);
    // Only the four credential options take text. Numeric-only options fail as invalid parameters,
    // the URL fails as not settable, and anything else fails as an unknown option.
    if (option != kOptionUsername && option != kOptionPassword && option != kOptionProxyUsername &&
        option != kOptionProxyPassword) {
        if (option == kOptionUrl)
            return Fail(kErrOptionNotSettable);
        return Fail(option == kOptionConnectTimeout || option == kOptionSendTimeout ||
                            option == kOptionReceiveTimeout || option == kOptionReceiveResponseTimeout ||
                            option == kOptionRedirectPolicy || option == kOptionMaxRedirects
                        ? kErrInvalidParameter
                        : kErrInvalidOption);
    }
    // Credentials apply only to request handles, and text holding control characters is refused.
    if (object->Kind() != EKind::Request)
        return Fail(kErrIncorrectHandleType);
    if (HoldsControl(value))
        return Fail(kErrInvalidParameter);
    auto r = std::static_pointer_cast<CRequest>(object);
    std::lock_guard call(r->m_callMutex);
    switch (option) {
    case kOptionUsername: r->m_serverUser = v; break;
    case kOptionPassword: r->m_serverPassword = v; break;
    case kOptionProxyUsername: r->m_proxyUser = v; break;
    case kOptionProxyPassword: r->m_proxyPassword = v; break;
    default: break;
    }
    return Succeed();
}

bool QueryOption(HINTERNET handle, std::uint32_t option, std::wstring& value)
{
    auto object = Lookup(handle);
    if (!object)
        return Fail(kErrInvalidHandle);
    // The URL is the only option that can be queried, and only on a request; it is read under the
    // call lock and returned as wide text.
    if (option != kOptionUrl)
        return Fail(kErrInvalidOption);
    if (object->Kind() != EKind::Request)
        return Fail(kErrIncorrectHandleType);
    auto r = std::static_pointer_cast<CRequest>(object);
    std::lock_guard call(r->m_callMutex);
    value = FromUtf8(r->m_url);
    return Succeed();
}

bool SetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs, int receiveMs)
{
    // Each time-out must be -1 or above, and both -1 and 0 become no limit. The receive-response
    // time-out is left unchanged.
    if (resolveMs < -1 || connectMs < -1 || sendMs < -1 || receiveMs < -1)
        return Fail(kErrInvalidParameter);
    auto object = Lookup(handle);
    if (!object)
        return Fail(kErrInvalidHandle);
    std::lock_guard lock(object->m_settingsMutex);
    TTimeouts& t = object->m_settings.timeouts;
    t.resolve = NormaliseTimeout(resolveMs);
    t.connect = NormaliseTimeout(connectMs);
    t.send = NormaliseTimeout(sendMs);
    t.receive = NormaliseTimeout(receiveMs);
    return Succeed();
}

bool QueryAuthSchemes(HINTERNET handle, std::uint32_t* supportedSchemes, std::uint32_t* firstScheme,
                      std::uint32_t* authTarget)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    if (!supportedSchemes || !firstScheme || !authTarget)
        return Fail(kErrInvalidParameter);
    std::lock_guard call(r->m_callMutex);
    // Schemes can be read only once the response head has arrived, and only for a 401 (server,
    // WWW-Authenticate) or a 407 (proxy, Proxy-Authenticate).
    if (!r->m_headersDone)
        return Fail(kErrIncorrectHandleState);
    const int status = r->m_response.status;
    if (status != 401 && status != 407)
        return Fail(kErrHeaderNotFound);
    const char* header = status == 401 ? "WWW-Authenticate" : "Proxy-Authenticate";
    const TOfferedSchemes offered = OfferedSchemes(r->m_response, header);
    // A zero mask means the header named no scheme that OfferedSchemes recognises.
    if (!offered.all)
        return Fail(kErrHeaderNotFound);
    *supportedSchemes = offered.all;
    *firstScheme = offered.first;
    *authTarget = status == 401 ? kAuthTargetServer : kAuthTargetProxy;
    return Succeed();
}

bool SetCredentials(HINTERNET handle, std::uint32_t authTarget, std::uint32_t authScheme, std::wstring_view user,
                    std::wstring_view password)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    // Only the server and proxy targets and four schemes are accepted. The user and password
    // overwrite any set through SetOption for the same target.
    if ((authTarget != kAuthTargetServer && authTarget != kAuthTargetProxy) ||
        (authScheme != kAuthSchemeBasic && authScheme != kAuthSchemeNtlm && authScheme != kAuthSchemeDigest &&
         authScheme != kAuthSchemeNegotiate))
        return Fail(kErrInvalidParameter);
    if (HoldsControl(user) || HoldsControl(password))
        return Fail(kErrInvalidParameter);
    std::lock_guard call(r->m_callMutex);
    if (authTarget == kAuthTargetServer) {
        r->m_serverUser = ToUtf8(user);
        r->m_serverPassword = ToUtf8(password);
        r->m_serverScheme = authScheme;
    } else {
        r->m_proxyUser = ToUtf8(user);
        r->m_proxyPassword = ToUtf8(password);
        r->m_proxyScheme = authScheme;
    }
    return Succeed();
}

bool SendRequest(HINTERNET handle, std::wstring_view headers, const void* optional, std::uint32_t optionalLength,
                 std::uint64_t totalLength)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    if (optionalLength > 0 && !optional)
        return Fail(kErrInvalidParameter);
    // The total is raised to at least the bytes given now. For example, 100 optional bytes with a
    // total of 0 become a total of 100, leaving nothing for WriteData.
    if (totalLength < optionalLength)
        totalLength = optionalLength;
    std::vector<THeaderLine> lines;
    if (!ParseHeaderText(headers, lines))
        return Fail(kErrInvalidHeader);
    std::lock_guard call(r->m_callMutex);
    // Cancellation is checked after the call lock is taken, so a cancel that lands while this call
    // waits for the lock is still seen.
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!lines.empty()) {
        // Headers passed here are added and replace any existing header of the same name.
        if (const std::uint32_t e = ApplyHeaders(r->m_requestHeaders, lines, kAddHeaderAdd | kAddHeaderReplace); e != 0)
            return Fail(e);
    }
    r->m_uploadTotal = totalLength;
    r->m_uploadGiven = optionalLength;
    // The optional bytes are copied into m_upload, so the caller's buffer need not outlive the
    // call. m_uploadGiven counts bytes supplied against m_uploadTotal.
    r->m_upload.assign(static_cast<const char*>(optional), static_cast<const char*>(optional) + optionalLength);
    r->m_uploadStart = 0;
    // The attempt is started, and then driven until the Sent stage with no time limit.
    if ((error = StartAttempt(*r)) != 0)
        return Fail(error);
    if ((error = Pump(*r, EWait::Sent, kInfiniteMs)) != 0)
        return Fail(error);
    return Succeed();
}

bool WriteData(HINTERNET handle, const void* data, std::uint32_t length, std::uint32_t* written)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    if (!written || (length > 0 && !data))
        return Fail(kErrInvalidParameter);
    std::lock_guard call(r->m_callMutex);
    *written = 0;
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    // WriteData is allowed only after SendRequest started the transfer and before the response
    // head arrived. A transfer that already ended reports its stored error.
    if (!r->m_started || r->m_headersDone)
        return Fail(kErrIncorrectHandleState);
    if (r->m_transferDone)
        return Fail(r->m_transferError ? r->m_transferError : kErrIncorrectHandleState);
    // The bytes given may not exceed the announced total: with a total of 100 and 60 given, at
    // most 40 more are accepted.
    if (r->m_uploadGiven + length > r->m_uploadTotal)
        return Fail(kErrInvalidParameter);
    const char* p = static_cast<const char*>(data);
    r->m_upload.insert(r->m_upload.end(), p, p + length);
    r->m_uploadGiven += length;
    // The bytes are queued before a paused upload is resumed, so curl finds data when it
    // continues.
    if (r->m_sendPaused) {
        r->m_sendPaused = false;
        curl_easy_pause(r->m_easy, CURLPAUSE_CONT);
    }
    // Drives the transfer until the upload has consumed the new bytes, bounded by the send
    // time-out.
    if ((error = Pump(*r, EWait::Upload, SendTimeout(*r))) != 0)
        return Fail(error);
    *written = length;
    return Succeed();
}

bool ReceiveResponse(HINTERNET handle)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    std::lock_guard call(r->m_callMutex);
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!r->m_started)
        return Fail(kErrIncorrectHandleState);
    // A repeated call after the head has arrived succeeds without further work.
    if (r->m_headersDone)
        return Succeed();
    if (r->m_transferDone) {
        // After a failed receive (a time-out, a dropped connection) the
        // request is sent again, so a caller that retries receiving gets a
        // fresh answer. A body given through WriteData cannot be replayed,
        // and an attempt that ended before anyone waited for it reports why.
        if (!r->m_receiveFailed || r->m_uploadTotal > 0)
            return Fail(r->m_transferError ? r->m_transferError : kErrInvalidServerResponse);
        if ((error = StartAttempt(*r)) != 0)
            return Fail(error);
    }
    // A zero return without a head means the transfer ended early; its stored error, or an
    // invalid-response error, is reported. Any failure sets m_receiveFailed, which is what allows
    // a later call to start a fresh attempt.
    error = Pump(*r, EWait::Headers, ReceiveTimeout(*r, true));
    if (error == 0 && !r->m_headersDone)
        error = r->m_transferError ? r->m_transferError : kErrInvalidServerResponse;
    if (error != 0) {
        r->m_receiveFailed = true;
        return Fail(error);
    }
    return Succeed();
}

bool QueryHeaders(HINTERNET handle, std::uint32_t infoLevel, const wchar_t* name, void* buffer,
                  std::uint32_t* bufferLength, std::uint32_t* index)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    if (!bufferLength)
        return Fail(kErrInvalidParameter);
    std::lock_guard call(r->m_callMutex);
    if (!r->HasResponse())
        return Fail(kErrIncorrectHandleState);
    // Queries on the request's own headers are refused.
    if (infoLevel & kQueryFlagRequestHeaders)
        return Fail(kErrInvalidQueryRequest);
    // A null index means occurrence 0. On success the index advances, so repeated calls with the
    // same index walk the occurrences in turn, such as Set-Cookie 0, then 1, then 2.
    const std::uint32_t occurrence = index ? *index : 0;
    std::string text;
    // The low 16 bits select the query id; the flag bits above them, such as kQueryFlagNumber, are
    // tested apart.
    if (const std::uint32_t e = SelectHeaderText(r->m_response, infoLevel & 0xFFFF, name, occurrence, text); e != 0)
        return Fail(e);
    if (const std::uint32_t e = CopyQueryAnswer(text, (infoLevel & kQueryFlagNumber) != 0, buffer, bufferLength);
        e != 0)
        return Fail(e);
    if (index)
        ++*index;
    return Succeed();
}

bool IsHeadRefused(HINTERNET handle)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    // A bad handle yields false without setting the last error.
    if (!r)
        return false;
    std::lock_guard call(r->m_callMutex);
    return r->m_headError != 0;
}

bool QueryDataAvailable(HINTERNET handle, std::uint32_t* available)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    if (!available)
        return Fail(kErrInvalidParameter);
    std::lock_guard call(r->m_callMutex);
    *available = 0;
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!r->m_headersDone)
        return Fail(kErrIncorrectHandleState);
    // An error from waiting is held back while bytes are still buffered, so those bytes are
    // reported first; a later call with nothing held returns the error.
    if ((error = WaitForBody(*r)) != 0 && r->Held() == 0)
        return Fail(error);
    *available = static_cast<std::uint32_t>(std::min<std::size_t>(r->Held(), 0xFFFFFFFFu));
    return Succeed();
}

bool ReadData(HINTERNET handle, void* buffer, std::uint32_t length, std::uint32_t* read)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    if (!read || (length > 0 && !buffer))
        return Fail(kErrInvalidParameter);
    std::lock_guard call(r->m_callMutex);
    *read = 0;
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!r->m_headersDone)
        return Fail(kErrIncorrectHandleState);
    // A zero-length read succeeds at once and never waits for the body.
    if (length == 0)
        return Succeed();
    if ((error = WaitForBody(*r)) != 0 && r->Held() == 0)
        return Fail(error);
    // The buffer is consumed from m_heldStart onward and cleared once it is emptied. With 10 bytes
    // held and a length of 4, the read copies bytes 0 to 3 and m_heldStart becomes 4.
    const std::size_t n = std::min<std::size_t>(r->Held(), length);
    if (n == 0)
        return Succeed(); // the end of the body, which may have held nothing at all
    std::memcpy(buffer, r->m_held.data() + r->m_heldStart, n);
    r->m_heldStart += n;
    if (r->m_heldStart == r->m_held.size()) {
        r->m_held.clear();
        r->m_heldStart = 0;
    }
    *read = static_cast<std::uint32_t>(n);
    return Succeed();
}

bool CloseHandle(HINTERNET handle)
{
    // Removing first means no later lookup can find the handle. Close then wakes any work running
    // under it, while child handles stay registered until closed on their own.
    std::shared_ptr<CObject> object = Remove(handle);
    if (!object)
        return Fail(kErrInvalidHandle);
    object->Close();
    // The last reference (this one, or that of a step still running on
    // another thread) frees the handle and its curl handles.
    object.reset();
    return Succeed();
}

namespace {

// The process-wide options used by the Open overload that takes none, guarded by g_defaultsMutex.
std::mutex g_defaultsMutex;
TSessionOptions g_defaults;

} // namespace

void SetSessionDefaults(const TSessionOptions& options)
{
    std::lock_guard lock(g_defaultsMutex);
    g_defaults = options;
}

TSessionOptions GetSessionDefaults()
{
    std::lock_guard lock(g_defaultsMutex);
    return g_defaults;
}

void ResetSessionDefaults()
{
    // Puts back default-constructed options.
    SetSessionDefaults(TSessionOptions());
}

} // namespace tarvell::platform::http
