#include "platform/http/http_api.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/curl_error_map.h"
#include "platform/text/utf8.h"

namespace tarvell::platform::http {

namespace {

using TClock = std::chrono::steady_clock;
using THeaders = std::vector<std::pair<std::string, std::string>>;

// Body bytes the layer holds before it pauses the transfer, plus curl's own
// receive buffer: what a slow reader costs at most per request.
constexpr std::size_t kMaxHeld = 1 << 20;
constexpr long kCurlBufferSize = 256 * 1024;
constexpr std::size_t kMaxHeadBytes = 256 * 1024;  // a response head larger than this is refused
constexpr int kInfiniteMs = -1;
constexpr long kCurlNoLimitMs = 0x7FFFFFFF;

thread_local std::uint32_t t_lastError = 0;

bool Fail(std::uint32_t error)
{
    t_lastError = error;
    return false;
}

bool Succeed()
{
    t_lastError = 0;
    return true;
}

// ---------------------------------------------------------------- text

std::string ToUtf8(std::wstring_view w)
{
    return EncodeUtf8(w);
}

// Header bytes may be anything; invalid UTF-8 is taken byte by byte (Latin-1).
std::wstring FromUtf8(std::string_view s)
{
    return DecodeUtf8(s);
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string_view TrimView(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool IsTokenChar(char32_t c)
{
    if (c >= 0x7F || c <= 0x20)
        return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", static_cast<int>(c)) == nullptr;
}

bool IsToken(std::wstring_view s)
{
    if (s.empty())
        return false;
    return std::all_of(s.begin(), s.end(), [](wchar_t c) { return IsTokenChar(static_cast<char32_t>(c)); });
}

// Percent-encodes what may not stand in a request target as it is.
std::string EncodeTarget(std::string_view s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------- settings

struct TTimeouts {
    int resolve = 0;
    int connect = 60000;
    int send = 30000;
    int receive = 30000;
    int receiveResponse = -2;  // -2: the receive time-out
};

int NormaliseTimeout(int ms)
{
    return ms <= 0 ? kInfiniteMs : ms;
}

std::mutex g_defaultsMutex;
TTimeouts g_defaultTimeouts;
std::string g_defaultCaFile;

TTimeouts DefaultTimeouts()
{
    std::lock_guard lock(g_defaultsMutex);
    return g_defaultTimeouts;
}

struct TSettings {
    TTimeouts timeouts;
    std::uint32_t redirectPolicy = kRedirectPolicyDisallowHttpsToHttp;
    std::uint32_t maxRedirects = 10;
    std::string caFile;
};

// ---------------------------------------------------------------- handles

enum class EKind { Session, Connection, Request };

class CObject {
public:
    explicit CObject(EKind kind) : kind_(kind) {}
    virtual ~CObject() = default;
    EKind Kind() const { return kind_; }

    // From any thread: marks the handle closed and wakes what runs under it.
    void Close()
    {
        closed_ = true;
        Wake();
    }
    bool IsClosed() const { return closed_.load(); }

    void AddChild(const std::shared_ptr<CObject>& child)
    {
        std::lock_guard lock(childMutex_);
        children_.erase(std::remove_if(children_.begin(), children_.end(), [](const auto& w) { return w.expired(); }),
                        children_.end());
        children_.push_back(child);
    }

    virtual void Wake()
    {
        std::vector<std::shared_ptr<CObject>> live;
        {
            std::lock_guard lock(childMutex_);
            for (auto& w : children_) {
                if (auto c = w.lock())
                    live.push_back(std::move(c));
            }
        }
        for (auto& c : live)
            c->Wake();
    }

    std::mutex settingsMutex;  // settings below
    TSettings settings;

private:
    EKind kind_;
    std::atomic<bool> closed_{false};
    std::mutex childMutex_;
    std::vector<std::weak_ptr<CObject>> children_;
};

class CSession : public CObject {
public:
    CSession() : CObject(EKind::Session) {}
    std::string agent;
    std::uint32_t accessType = kAccessTypeNoProxy;
    std::string proxy;   // "host:port"
    std::string bypass;
};

class CConnection : public CObject {
public:
    CConnection() : CObject(EKind::Connection) {}
    std::shared_ptr<CSession> session;
    std::string host;    // as it goes into a URL (IPv6 in brackets)
    std::uint16_t port = 0;
};

struct TResponse {
    int status = 0;
    std::string version;
    std::string reason;
    THeaders headers;
    std::string raw;  // status line and header lines with their CRLF, then CRLF

    const std::string* Find(std::string_view name, std::uint32_t index) const
    {
        for (const auto& h : headers) {
            if (EqualsNoCase(h.first, name)) {
                if (index == 0)
                    return &h.second;
                --index;
            }
        }
        return nullptr;
    }
};

class CRequest : public CObject {
public:
    CRequest() : CObject(EKind::Request) {}
    ~CRequest() override
    {
        if (easy_ && attached_)
            curl_multi_remove_handle(multi_, easy_);
        if (easy_)
            curl_easy_cleanup(easy_);
        if (multi_)
            curl_multi_cleanup(multi_);
        if (slist_)
            curl_slist_free_all(slist_);
    }

    bool Init()
    {
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        return multi_ && easy_;
    }

    void Wake() override
    {
        if (multi_)
            curl_multi_wakeup(multi_);
        CObject::Wake();
    }

    bool IsCancelled() const
    {
        return IsClosed() || connection->IsClosed() || connection->session->IsClosed();
    }

    std::mutex callMutex;  // one step at a time

    std::shared_ptr<CConnection> connection;
    std::string verb;
    std::string startUrl;
    std::string referrer;
    THeaders requestHeaders;
    bool dropUserAgent = false;
    bool dropAccept = false;
    std::string serverUser, serverPassword;
    std::uint32_t serverScheme = 0;  // 0: Basic, sent with the first request
    std::string proxyUser, proxyPassword;
    std::uint32_t proxyScheme = 0;

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    bool attached_ = false;
    bool used_ = false;
    curl_slist* slist_ = nullptr;

    // Transfer state.
    bool started = false;
    bool receiveFailed = false;  // the last ReceiveResponse failed
    bool prereqDone = false;
    bool headersDone = false;
    bool transferDone = false;
    std::uint32_t transferError = 0;  // WinHTTP number once transferDone
    std::string url;                   // where the current attempt goes
    std::uint32_t redirectCount = 0;
    bool redirectPending = false;
    bool headTooLarge = false;
    std::uint32_t redirectError = 0;
    std::string redirectUrl;
    int redirectStatus = 0;
    int authRounds = 0;
    TResponse pending;
    TResponse response;

    // Body held for the reader.
    std::vector<char> held;
    std::size_t heldStart = 0;
    bool recvPaused = false;

    // Request body.
    std::uint64_t uploadTotal = 0;
    std::uint64_t uploadGiven = 0;
    std::vector<char> upload;
    std::size_t uploadStart = 0;
    bool sendPaused = false;

    TClock::time_point lastActivity = TClock::now();

    std::size_t Held() const { return held.size() - heldStart; }
};

std::mutex g_tableMutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<CObject>> g_table;
std::uintptr_t g_nextId = 1;

HINTERNET Register(std::shared_ptr<CObject> object)
{
    std::lock_guard lock(g_tableMutex);
    const std::uintptr_t id = g_nextId++;
    g_table.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<CObject> Lookup(HINTERNET handle)
{
    std::lock_guard lock(g_tableMutex);
    auto it = g_table.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == g_table.end() ? nullptr : it->second;
}

template <class T>
std::shared_ptr<T> LookupAs(HINTERNET handle, EKind kind, std::uint32_t& error)
{
    auto object = Lookup(handle);
    if (!object) {
        error = kErrInvalidHandle;
        return nullptr;
    }
    if (object->Kind() != kind) {
        error = kErrIncorrectHandleType;
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// ---------------------------------------------------------------- headers

struct THeaderLine {
    std::string name;
    std::string value;
};

// Splits "Name: value\r\n..." into lines; false (12153) on anything unsafe.
bool ParseHeaderText(std::wstring_view text, std::vector<THeaderLine>& out)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(L"\r\n", pos);
        std::wstring_view line = text.substr(pos, end == std::wstring_view::npos ? std::wstring_view::npos : end - pos);
        pos = end == std::wstring_view::npos ? text.size() : end + 2;
        if (line.empty())
            continue;
        const std::size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos)
            return false;
        std::wstring_view name = line.substr(0, colon);
        std::wstring_view value = line.substr(colon + 1);
        while (!name.empty() && (name.back() == L' ' || name.back() == L'\t'))
            name.remove_suffix(1);
        if (!IsToken(name))
            return false;
        for (wchar_t c : value) {
            if (c == L'\r' || c == L'\n' || c == L'\0')
                return false;
        }
        std::string v = ToUtf8(value);
        out.push_back({ToUtf8(name), std::string(TrimView(v))});
    }
    return true;
}

bool ApplyHeaders(CRequest& r, const std::vector<THeaderLine>& lines, std::uint32_t modifiers)
{
    THeaders headers = r.requestHeaders;
    bool dropUserAgent = r.dropUserAgent;
    bool dropAccept = r.dropAccept;
    for (const auto& line : lines) {
        auto it = std::find_if(headers.begin(), headers.end(),
                               [&](const auto& h) { return EqualsNoCase(h.first, line.name); });
        const bool exists = it != headers.end();
        const bool layerHeader = EqualsNoCase(line.name, "User-Agent") || EqualsNoCase(line.name, "Accept");
        if (modifiers & kAddHeaderAddIfNew) {
            if (exists)
                return Fail(kErrHeaderAlreadyExists);
            headers.emplace_back(line.name, line.value);
        } else if (modifiers & kAddHeaderReplace) {
            if (exists) {
                if (line.value.empty())
                    headers.erase(it);
                else
                    it->second = line.value;
            } else if (line.value.empty() && layerHeader) {
                (EqualsNoCase(line.name, "Accept") ? dropAccept : dropUserAgent) = true;
            } else if (modifiers & kAddHeaderAdd) {
                if (!line.value.empty())
                    headers.emplace_back(line.name, line.value);
            } else {
                return Fail(kErrHeaderNotFound);
            }
        } else if (modifiers & (kAddHeaderCoalesceWithComma | kAddHeaderCoalesceWithSemicolon)) {
            if (exists)
                it->second += ((modifiers & kAddHeaderCoalesceWithComma) ? ", " : "; ") + line.value;
            else
                headers.emplace_back(line.name, line.value);
        } else {
            headers.emplace_back(line.name, line.value);
        }
    }
    r.requestHeaders = std::move(headers);
    r.dropUserAgent = dropUserAgent;
    r.dropAccept = dropAccept;
    return Succeed();
}

// ---------------------------------------------------------------- curl callbacks

std::uint32_t SchemeFromChallenge(std::string_view value)
{
    value = TrimView(value);
    const std::string word = Lower(value.substr(0, value.find(' ')));
    if (word == "basic")
        return kAuthSchemeBasic;
    if (word == "ntlm")
        return kAuthSchemeNtlm;
    if (word.rfind("passport", 0) == 0)
        return kAuthSchemePassport;
    if (word == "digest")
        return kAuthSchemeDigest;
    if (word == "negotiate")
        return kAuthSchemeNegotiate;
    return 0;
}

bool IsSecureUrl(const std::string& url)
{
    return url.size() >= 8 && EqualsNoCase(std::string_view(url).substr(0, 8), "https://");
}

// Decides at the end of a response head whether it is the final response.
void EndOfHead(CRequest& r)
{
    TResponse& p = r.pending;
    if (p.status >= 100 && p.status < 200)
        return;  // interim answer; the real one follows
    // A challenge that curl answers itself (schemes that need a round trip).
    if ((p.status == 401 && !r.serverUser.empty() && r.serverScheme != 0 && r.serverScheme != kAuthSchemeBasic) ||
        (p.status == 407 && !r.proxyUser.empty() && r.proxyScheme != 0 && r.proxyScheme != kAuthSchemeBasic)) {
        if (r.authRounds++ == 0)
            return;
    }
    const bool redirect = p.status == 301 || p.status == 302 || p.status == 303 || p.status == 307 || p.status == 308;
    TSettings settings;
    {
        std::lock_guard lock(r.settingsMutex);
        settings = r.settings;
    }
    const std::string* location = p.Find("Location", 0);
    if (redirect && location && settings.redirectPolicy != kRedirectPolicyNever &&
        !((p.status == 307 || p.status == 308) && r.uploadTotal > 0)) {
        CURLU* u = curl_url();
        char* target = nullptr;
        char* scheme = nullptr;
        bool parsed = u && curl_url_set(u, CURLUPART_URL, r.url.c_str(), 0) == CURLUE_OK &&
                      curl_url_set(u, CURLUPART_URL, EncodeTarget(*location).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                          CURLUE_OK &&
                      curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
                      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                      curl_url_get(u, CURLUPART_URL, &target, 0) == CURLUE_OK;
        if (parsed) {
            const std::string s = Lower(scheme);
            if (s != "http" && s != "https") {
                r.redirectPending = true;
                r.redirectError = kErrRedirectFailed;
            } else if (settings.redirectPolicy == kRedirectPolicyDisallowHttpsToHttp && IsSecureUrl(r.url) &&
                       s == "http") {
                parsed = false;  // the redirect answer itself is the response
            } else if (r.redirectCount >= settings.maxRedirects) {
                r.redirectPending = true;
                r.redirectError = kErrRedirectFailed;
            } else {
                r.redirectPending = true;
                r.redirectError = 0;
                r.redirectUrl = target;
                r.redirectStatus = p.status;
            }
        }
        curl_free(target);
        curl_free(scheme);
        if (u)
            curl_url_cleanup(u);
        if (r.redirectPending)
            return;
    }
    r.response = std::move(p);
    p = TResponse();
    r.headersDone = true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& r = *static_cast<CRequest*>(user);
    const std::size_t n = size * count;
    r.lastActivity = TClock::now();
    if (r.headersDone || r.redirectPending)
        return n;  // trailers, or the head of an answer we do not keep
    if (r.pending.raw.size() + n > kMaxHeadBytes) {
        r.headTooLarge = true;
        return 0;  // ends the transfer
    }
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        r.pending = TResponse();
        std::string_view s = TrimView(line);
        const std::size_t sp1 = s.find(' ');
        r.pending.version = std::string(s.substr(0, sp1));
        if (sp1 != std::string_view::npos) {
            std::string_view rest = s.substr(sp1 + 1);
            const std::size_t sp2 = rest.find(' ');
            r.pending.status = std::atoi(std::string(rest.substr(0, sp2)).c_str());
            if (sp2 != std::string_view::npos)
                r.pending.reason = std::string(rest.substr(sp2 + 1));
        }
        r.pending.raw = std::string(s) + "\r\n";
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        r.pending.raw += "\r\n";
        EndOfHead(r);
        return n;
    }
    std::string_view text = TrimView(line);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        if (!r.pending.headers.empty()) {
            auto& v = r.pending.headers.back().second;
            v += (v.empty() ? "" : " ") + std::string(text);
        }
    } else {
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos)
            r.pending.headers.emplace_back(std::string(TrimView(text.substr(0, colon))),
                                           std::string(TrimView(text.substr(colon + 1))));
    }
    r.pending.raw += std::string(text) + "\r\n";
    return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto& r = *static_cast<CRequest*>(user);
    const std::size_t n = size * count;
    r.lastActivity = TClock::now();
    if (!r.headersDone || r.redirectPending)
        return n;  // the body of an answer we do not keep
    const std::size_t held = r.Held();
    if (held > 0 && held + n > kMaxHeld) {
        r.recvPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (r.heldStart > 0 && r.heldStart == r.held.size()) {
        r.held.clear();
        r.heldStart = 0;
    } else if (r.heldStart >= kMaxHeld / 2) {
        r.held.erase(r.held.begin(), r.held.begin() + static_cast<std::ptrdiff_t>(r.heldStart));
        r.heldStart = 0;
    }
    r.held.insert(r.held.end(), data, data + n);
    return n;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user)
{
    auto& r = *static_cast<CRequest*>(user);
    const std::size_t avail = r.upload.size() - r.uploadStart;
    if (avail == 0) {
        r.sendPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    const std::size_t n = std::min(avail, size * count);
    std::memcpy(buffer, r.upload.data() + r.uploadStart, n);
    r.uploadStart += n;
    if (r.uploadStart == r.upload.size()) {
        r.upload.clear();
        r.uploadStart = 0;
    }
    r.lastActivity = TClock::now();
    return n;
}

int OnPrereq(void* user, char*, char*, int, int)
{
    static_cast<CRequest*>(user)->prereqDone = true;
    return CURL_PREREQFUNC_OK;
}

// ---------------------------------------------------------------- transfer

long CurlAuth(std::uint32_t scheme)
{
    switch (scheme) {
    case kAuthSchemeNtlm: return CURLAUTH_NTLM;
    case kAuthSchemeDigest: return CURLAUTH_DIGEST;
    case kAuthSchemeNegotiate: return CURLAUTH_NEGOTIATE;
    default: return CURLAUTH_BASIC;
    }
}

std::string EnvValue(const char* lower, const char* upper)
{
    const char* v = std::getenv(lower);
    if ((!v || !*v) && upper)
        v = std::getenv(upper);
    return v ? std::string(v) : std::string();
}

void ConfigureProxy(CRequest& r, CURL* e)
{
    const CSession& s = *r.connection->session;
    std::string proxy;
    std::string noProxy;
    if (s.accessType == kAccessTypeNamedProxy) {
        proxy = "http://" + s.proxy;
        noProxy = s.bypass;
    } else if (s.accessType == kAccessTypeDefaultProxy) {
        // Only these variables, as the rest of the desktop reads them; the
        // upper-case HTTP_PROXY is left alone as CGI environments set it.
        proxy = IsSecureUrl(r.startUrl) ? EnvValue("https_proxy", "HTTPS_PROXY") : EnvValue("http_proxy", nullptr);
        noProxy = EnvValue("no_proxy", "NO_PROXY");
    }
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    // An empty string lets the proxy serve every host and overrides no_proxy.
    curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.empty() ? "*" : noProxy.c_str());
    if (!proxy.empty() && !r.proxyUser.empty()) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, CurlAuth(r.proxyScheme));
    }
}

void ConfigureMethod(CRequest& r, CURL* e, bool forceGet)
{
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    if (forceGet || r.verb == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.verb == "POST" || r.uploadTotal > 0) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &r);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.uploadTotal));
        if (r.verb != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    }
}

void Configure(CRequest& r)
{
    CURL* e = r.easy_;
    TSettings settings;
    {
        std::lock_guard lock(r.settingsMutex);
        settings = r.settings;
    }
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, per policy
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kCurlBufferSize);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookies carried across redirects
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &r);
    const int connect = NormaliseTimeout(settings.timeouts.connect);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect == kInfiniteMs ? kCurlNoLimitMs : long(connect));
    const std::string& agent = r.connection->session->agent;
    if (!agent.empty() && !r.dropUserAgent)
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    if (!r.referrer.empty())
        curl_easy_setopt(e, CURLOPT_REFERER, r.referrer.c_str());
    if (!settings.caFile.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
    ConfigureProxy(r, e);
    if (!r.serverUser.empty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, r.serverUser.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, r.serverPassword.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CurlAuth(r.serverScheme));
    }

    if (r.slist_) {
        curl_slist_free_all(r.slist_);
        r.slist_ = nullptr;
    }
    bool hasAccept = false, hasUserAgent = false;
    for (const auto& [name, value] : r.requestHeaders) {
        hasAccept = hasAccept || EqualsNoCase(name, "Accept");
        hasUserAgent = hasUserAgent || EqualsNoCase(name, "User-Agent");
        r.slist_ = curl_slist_append(r.slist_, (name + ": " + value).c_str());
    }
    // curl's own Accept and Expect are not what the program sends.
    if (!hasAccept)
        r.slist_ = curl_slist_append(r.slist_, "Accept:");
    if (r.dropUserAgent && !hasUserAgent)
        r.slist_ = curl_slist_append(r.slist_, "User-Agent:");
    r.slist_ = curl_slist_append(r.slist_, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.slist_);
    ConfigureMethod(r, e, false);
}

void Detach(CRequest& r)
{
    if (r.attached_) {
        curl_multi_remove_handle(r.multi_, r.easy_);
        r.attached_ = false;
    }
}

void ResetAttempt(CRequest& r)
{
    r.prereqDone = false;
    r.headersDone = false;
    r.transferDone = false;
    r.transferError = 0;
    r.redirectPending = false;
    r.headTooLarge = false;
    r.redirectError = 0;
    r.authRounds = 0;
    r.pending = TResponse();
    r.response = TResponse();
    r.held.clear();
    r.heldStart = 0;
    r.recvPaused = false;
    r.sendPaused = false;
    r.lastActivity = TClock::now();
}

bool Attach(CRequest& r)
{
    if (curl_multi_add_handle(r.multi_, r.easy_) != CURLM_OK)
        return false;
    r.attached_ = true;
    return true;
}

void FinishTransfer(CRequest& r, std::uint32_t error)
{
    Detach(r);
    r.transferDone = true;
    r.transferError = error;
}

// Follows the redirect decided in EndOfHead once its answer has ended.
bool FollowRedirect(CRequest& r)
{
    Detach(r);
    const int status = r.redirectStatus;
    const std::string target = r.redirectUrl;
    const std::string oldUrl = r.url;
    const std::uint32_t count = r.redirectCount + 1;
    ResetAttempt(r);
    r.redirectCount = count;
    r.url = target;
    curl_easy_setopt(r.easy_, CURLOPT_URL, r.url.c_str());
    if (status == 303 || ((status == 301 || status == 302) && r.verb == "POST")) {
        if (r.verb != "HEAD") {
            r.uploadTotal = 0;
            ConfigureMethod(r, r.easy_, true);
        }
    }
    // Server credentials stay with the host they were given for.
    CURLU* a = curl_url();
    CURLU* b = curl_url();
    char* ha = nullptr;
    char* hb = nullptr;
    const bool sameHost = a && b && curl_url_set(a, CURLUPART_URL, oldUrl.c_str(), 0) == CURLUE_OK &&
                          curl_url_set(b, CURLUPART_URL, target.c_str(), 0) == CURLUE_OK &&
                          curl_url_get(a, CURLUPART_HOST, &ha, 0) == CURLUE_OK &&
                          curl_url_get(b, CURLUPART_HOST, &hb, 0) == CURLUE_OK && EqualsNoCase(ha, hb);
    curl_free(ha);
    curl_free(hb);
    if (a)
        curl_url_cleanup(a);
    if (b)
        curl_url_cleanup(b);
    if (!sameHost && !r.serverUser.empty()) {
        curl_easy_setopt(r.easy_, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(r.easy_, CURLOPT_PASSWORD, nullptr);
    }
    return Attach(r);
}

// Handles the end of a curl transfer: follows a redirect or records the end.
void OnTransferDone(CRequest& r, CURLcode code)
{
    if (code == CURLE_OK && r.redirectPending && r.redirectError == 0) {
        if (!FollowRedirect(r))
            FinishTransfer(r, kErrInternalError);
        return;
    }
    if (r.redirectPending && r.redirectError != 0) {
        FinishTransfer(r, r.redirectError);
        return;
    }
    long connectCode = 0;
    curl_easy_getinfo(r.easy_, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (code != CURLE_OK && !r.headersDone && connectCode == 407) {
        // The proxy refused the tunnel: hand its answer over as the response,
        // as for a plain request, so the caller can see the 407.
        r.response = TResponse();
        r.response.status = 407;
        r.response.version = "HTTP/1.1";
        r.response.reason = "Proxy Authentication Required";
        r.response.raw = "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n";
        r.headersDone = true;
        FinishTransfer(r, 0);
        return;
    }
    std::uint32_t error = code == CURLE_OK ? 0 : MapCurlError(code);
    // curl reports an answer that is not HTTP (HTTP/0.9 style) as an
    // unsupported protocol; after the request went out it is a bad answer.
    if ((code == CURLE_UNSUPPORTED_PROTOCOL && r.prereqDone) || r.headTooLarge)
        error = kErrInvalidServerResponse;
    if (error == 0 && !r.headersDone)
        error = kErrInvalidServerResponse;
    FinishTransfer(r, error);
}

enum class EWait { Sent, Headers, Body, Upload };

bool Satisfied(const CRequest& r, EWait what)
{
    switch (what) {
    case EWait::Sent: return r.prereqDone || r.headersDone;
    case EWait::Headers: return r.headersDone;
    case EWait::Body: return r.Held() > 0;
    case EWait::Upload: return r.upload.size() == r.uploadStart;
    }
    return true;
}

// Drives the transfer on this thread until `what` holds, the transfer ends,
// the handle is closed (12017) or nothing moved for idleMs (12002).
std::uint32_t Pump(CRequest& r, EWait what, int idleMs)
{
    const TClock::time_point callStart = TClock::now();
    for (;;) {
        if (r.IsCancelled()) {
            FinishTransfer(r, kErrOperationCancelled);
            return kErrOperationCancelled;
        }
        if (r.attached_) {
            int running = 0;
            if (curl_multi_perform(r.multi_, &running) != CURLM_OK) {
                FinishTransfer(r, kErrInternalError);
                return kErrInternalError;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(r.multi_, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == r.easy_) {
                    OnTransferDone(r, msg->data.result);
                    break;
                }
            }
        }
        if (Satisfied(r, what))
            return 0;
        if (r.transferDone || !r.attached_)
            return r.transferError;
        int waitMs = 1000;
        if (idleMs != kInfiniteMs) {
            const auto since = std::max(r.lastActivity, callStart);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  since + std::chrono::milliseconds(idleMs) - TClock::now())
                                  .count();
            if (left <= 0) {
                FinishTransfer(r, kErrTimeout);
                return kErrTimeout;
            }
            waitMs = static_cast<int>(std::min<long long>(left, waitMs));
        }
        if (curl_multi_poll(r.multi_, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
            FinishTransfer(r, kErrInternalError);
            return kErrInternalError;
        }
    }
}

int ReceiveTimeout(CRequest& r, bool response)
{
    std::lock_guard lock(r.settingsMutex);
    const TTimeouts& t = r.settings.timeouts;
    if (response && t.receiveResponse != -2)
        return NormaliseTimeout(t.receiveResponse);
    return NormaliseTimeout(t.receive);
}

int SendTimeout(CRequest& r)
{
    std::lock_guard lock(r.settingsMutex);
    return NormaliseTimeout(r.settings.timeouts.send);
}

// Starts the request over from its first URL.
std::uint32_t StartAttempt(CRequest& r)
{
    Detach(r);
    if (r.used_) {
        // A fresh easy handle for every attempt, so no option of the last one
        // lingers; connections stay in the multi handle's cache.
        curl_easy_cleanup(r.easy_);
        r.easy_ = curl_easy_init();
        if (!r.easy_) {
            r.transferDone = true;
            r.transferError = kErrNotEnoughMemory;
            return kErrNotEnoughMemory;
        }
    }
    r.used_ = true;
    r.receiveFailed = false;
    ResetAttempt(r);
    r.redirectCount = 0;
    r.url = r.startUrl;
    r.started = true;
    Configure(r);
    if (!Attach(r)) {
        FinishTransfer(r, kErrInternalError);
        return kErrInternalError;
    }
    return 0;
}

// Waits until data is held or the body ended.
std::uint32_t WaitForBody(CRequest& r)
{
    if (r.Held() > 0)
        return 0;
    if (r.transferDone)
        return r.transferError;
    if (r.recvPaused) {
        r.recvPaused = false;
        curl_easy_pause(r.easy_, CURLPAUSE_CONT);
    }
    return Pump(r, EWait::Body, ReceiveTimeout(r, false));
}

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

// ==================================================================== API

std::uint32_t GetLastError()
{
    return t_lastError;
}

HINTERNET Open(std::wstring_view agent, std::uint32_t accessType, std::wstring_view proxyName,
               std::wstring_view proxyBypass)
{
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
        if (proxy.find(':') == std::string::npos || proxy.back() == ']')
            proxy += ":80";
    }
    std::string bypass = ToUtf8(proxyBypass);
    if (bypass.find_first_of("\r\n") != std::string::npos) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    GlobalInit();
    auto session = std::make_shared<CSession>();
    session->agent = ToUtf8(agent);
    if (session->agent.find_first_of("\r\n") != std::string::npos) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    session->accessType = accessType;
    session->proxy = proxy;
    session->bypass = bypass;
    session->settings.timeouts = DefaultTimeouts();
    {
        std::lock_guard lock(g_defaultsMutex);
        session->settings.caFile = g_defaultCaFile;
    }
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
    if (host.size() >= 2 && host.front() == L'[' && host.back() == L']')
        host = host.substr(1, host.size() - 2);
    bool ipv6 = false;
    if (!ValidHost(host, ipv6)) {
        Fail(host.empty() ? kErrInvalidParameter : kErrInvalidUrl);
        return nullptr;
    }
    auto connection = std::make_shared<CConnection>();
    connection->session = session;
    connection->host = ipv6 ? "[" + ToUtf8(host) + "]" : ToUtf8(host);
    connection->port = port;
    {
        std::lock_guard lock(session->settingsMutex);
        connection->settings = session->settings;
    }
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
    std::string target = EncodeTarget(ToUtf8(object));
    if (target.empty() || target[0] != '/')
        target.insert(target.begin(), '/');
    const bool secure = (flags & kFlagSecure) != 0;
    std::uint16_t port = connection->port;
    if (port == kDefaultPort)
        port = secure ? kDefaultHttpsPort : kDefaultHttpPort;
    std::string url = secure ? "https://" : "http://";
    url += connection->host;
    if (port != (secure ? kDefaultHttpsPort : kDefaultHttpPort))
        url += ":" + std::to_string(port);
    url += target;
    request->connection = connection;
    request->verb = ToUtf8(verb);
    request->startUrl = url;
    request->url = url;
    request->referrer = ToUtf8(referrer);
    if (request->referrer.find_first_of("\r\n") != std::string::npos) {
        Fail(kErrInvalidParameter);
        return nullptr;
    }
    {
        std::lock_guard lock(connection->settingsMutex);
        request->settings = connection->settings;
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
    if (!ParseHeaderText(headers, lines))
        return Fail(kErrInvalidHeader);
    std::lock_guard call(r->callMutex);
    return ApplyHeaders(*r, lines, modifiers);
}

bool AddRequestHeader(HINTERNET handle, std::wstring_view name, std::wstring_view value, std::uint32_t modifiers)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    if (!IsToken(name))
        return Fail(kErrInvalidHeader);
    for (wchar_t c : value) {
        if (c == L'\r' || c == L'\n' || c == L'\0')
            return Fail(kErrInvalidHeader);
    }
    const std::string v = ToUtf8(value);
    std::vector<THeaderLine> lines{{ToUtf8(name), std::string(TrimView(v))}};
    std::lock_guard call(r->callMutex);
    return ApplyHeaders(*r, lines, modifiers);
}

bool SetOption(HINTERNET handle, std::uint32_t option, std::uint32_t value)
{
    auto object = Lookup(handle);
    if (!object)
        return Fail(kErrInvalidHandle);
    std::lock_guard lock(object->settingsMutex);
    TSettings& s = object->settings;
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
    case kOptionUrl: return Fail(kErrOptionNotSettable);
    case kOptionUsername:
    case kOptionPassword:
    case kOptionProxyUsername:
    case kOptionProxyPassword:
    case kOptionTestCaFile: return Fail(kErrInvalidParameter);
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
    if (option == kOptionTestCaFile) {
        std::lock_guard lock(object->settingsMutex);
        object->settings.caFile = v;
        return Succeed();
    }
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
    if (object->Kind() != EKind::Request)
        return Fail(kErrIncorrectHandleType);
    auto r = std::static_pointer_cast<CRequest>(object);
    std::lock_guard call(r->callMutex);
    switch (option) {
    case kOptionUsername: r->serverUser = v; break;
    case kOptionPassword: r->serverPassword = v; break;
    case kOptionProxyUsername: r->proxyUser = v; break;
    case kOptionProxyPassword: r->proxyPassword = v; break;
    default: break;
    }
    return Succeed();
}

bool QueryOption(HINTERNET handle, std::uint32_t option, std::wstring& value)
{
    auto object = Lookup(handle);
    if (!object)
        return Fail(kErrInvalidHandle);
    if (option != kOptionUrl)
        return Fail(kErrInvalidOption);
    if (object->Kind() != EKind::Request)
        return Fail(kErrIncorrectHandleType);
    auto r = std::static_pointer_cast<CRequest>(object);
    std::lock_guard call(r->callMutex);
    value = FromUtf8(r->url);
    return Succeed();
}

bool SetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs, int receiveMs)
{
    if (resolveMs < -1 || connectMs < -1 || sendMs < -1 || receiveMs < -1)
        return Fail(kErrInvalidParameter);
    auto object = Lookup(handle);
    if (!object)
        return Fail(kErrInvalidHandle);
    std::lock_guard lock(object->settingsMutex);
    TTimeouts& t = object->settings.timeouts;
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
    std::lock_guard call(r->callMutex);
    if (!r->headersDone)
        return Fail(kErrIncorrectHandleState);
    const int status = r->response.status;
    if (status != 401 && status != 407)
        return Fail(kErrHeaderNotFound);
    const char* header = status == 401 ? "WWW-Authenticate" : "Proxy-Authenticate";
    std::uint32_t all = 0, first = 0;
    for (std::uint32_t i = 0;; ++i) {
        const std::string* v = r->response.Find(header, i);
        if (!v)
            break;
        const std::uint32_t s = SchemeFromChallenge(*v);
        all |= s;
        if (!first)
            first = s;
    }
    if (!all)
        return Fail(kErrHeaderNotFound);
    *supportedSchemes = all;
    *firstScheme = first;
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
    if ((authTarget != kAuthTargetServer && authTarget != kAuthTargetProxy) ||
        (authScheme != kAuthSchemeBasic && authScheme != kAuthSchemeNtlm && authScheme != kAuthSchemeDigest &&
         authScheme != kAuthSchemeNegotiate))
        return Fail(kErrInvalidParameter);
    std::lock_guard call(r->callMutex);
    if (authTarget == kAuthTargetServer) {
        r->serverUser = ToUtf8(user);
        r->serverPassword = ToUtf8(password);
        r->serverScheme = authScheme;
    } else {
        r->proxyUser = ToUtf8(user);
        r->proxyPassword = ToUtf8(password);
        r->proxyScheme = authScheme;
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
    if (totalLength < optionalLength)
        totalLength = optionalLength;
    std::vector<THeaderLine> lines;
    if (!ParseHeaderText(headers, lines))
        return Fail(kErrInvalidHeader);
    std::lock_guard call(r->callMutex);
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!lines.empty() && !ApplyHeaders(*r, lines, kAddHeaderAdd | kAddHeaderReplace))
        return false;
    r->uploadTotal = totalLength;
    r->uploadGiven = optionalLength;
    r->upload.assign(static_cast<const char*>(optional), static_cast<const char*>(optional) + optionalLength);
    r->uploadStart = 0;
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
    std::lock_guard call(r->callMutex);
    *written = 0;
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!r->started || r->headersDone)
        return Fail(kErrIncorrectHandleState);
    if (r->transferDone)
        return Fail(r->transferError ? r->transferError : kErrIncorrectHandleState);
    if (r->uploadGiven + length > r->uploadTotal)
        return Fail(kErrInvalidParameter);
    const char* p = static_cast<const char*>(data);
    r->upload.insert(r->upload.end(), p, p + length);
    r->uploadGiven += length;
    if (r->sendPaused) {
        r->sendPaused = false;
        curl_easy_pause(r->easy_, CURLPAUSE_CONT);
    }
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
    std::lock_guard call(r->callMutex);
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!r->started)
        return Fail(kErrIncorrectHandleState);
    if (r->headersDone)
        return Succeed();
    if (r->transferDone) {
        // After a failed receive (a time-out, a dropped connection) the
        // request is sent again, so a caller that retries receiving gets a
        // fresh answer. A body given through WriteData cannot be replayed,
        // and an attempt that ended before anyone waited for it reports why.
        if (!r->receiveFailed || r->uploadTotal > 0)
            return Fail(r->transferError ? r->transferError : kErrInvalidServerResponse);
        if ((error = StartAttempt(*r)) != 0)
            return Fail(error);
    }
    error = Pump(*r, EWait::Headers, ReceiveTimeout(*r, true));
    if (error == 0 && !r->headersDone)
        error = r->transferError ? r->transferError : kErrInvalidServerResponse;
    if (error != 0) {
        r->receiveFailed = true;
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
    std::lock_guard call(r->callMutex);
    if (!r->headersDone)
        return Fail(kErrIncorrectHandleState);
    if (infoLevel & kQueryFlagRequestHeaders)
        return Fail(kErrInvalidQueryRequest);
    const std::uint32_t level = infoLevel & 0xFFFF;
    const bool number = (infoLevel & kQueryFlagNumber) != 0;
    const std::uint32_t occurrence = index ? *index : 0;
    const TResponse& resp = r->response;
    std::string text;
    const char* headerName = nullptr;
    std::string customName;
    switch (level) {
    case kQueryStatusCode: text = std::to_string(resp.status); break;
    case kQueryStatusText: text = resp.reason; break;
    case kQueryVersion: text = resp.version; break;
    case kQueryRawHeadersCrlf: text = resp.raw; break;
    case kQueryRawHeaders: {
        std::string_view raw = resp.raw;
        std::size_t pos = 0;
        while (pos < raw.size()) {
            const std::size_t e = raw.find("\r\n", pos);
            if (e == std::string_view::npos || e == pos)
                break;
            text.append(raw.substr(pos, e - pos));
            text += '\0';
            pos = e + 2;
        }
        text += '\0';
        break;
    }
    case 1: headerName = "Content-Type"; break;
    case 2: headerName = "Content-Transfer-Encoding"; break;
    case 5: headerName = "Content-Length"; break;
    case 6: headerName = "Content-Language"; break;
    case 7: headerName = "Allow"; break;
    case 9: headerName = "Date"; break;
    case 10: headerName = "Expires"; break;
    case 11: headerName = "Last-Modified"; break;
    case 17: headerName = "Pragma"; break;
    case 23: headerName = "Connection"; break;
    case 29: headerName = "Content-Encoding"; break;
    case 33: headerName = "Location"; break;
    case 36: headerName = "Retry-After"; break;
    case 37: headerName = "Server"; break;
    case 40: headerName = "WWW-Authenticate"; break;
    case 41: headerName = "Proxy-Authenticate"; break;
    case 42: headerName = "Accept-Ranges"; break;
    case 43: headerName = "Set-Cookie"; break;
    case kQueryCustom:
        if (!name || !*name)
            return Fail(kErrInvalidParameter);
        customName = ToUtf8(name);
        headerName = customName.c_str();
        break;
    default: return Fail(kErrInvalidQueryRequest);
    }
    if (headerName) {
        const std::string* v = resp.Find(headerName, occurrence);
        if (!v)
            return Fail(kErrHeaderNotFound);
        text = *v;
    } else if (occurrence > 0) {
        return Fail(kErrHeaderNotFound);  // one status line, one raw text
    }
    if (number) {
        std::uint64_t n = 0;
        std::string_view t = TrimView(text);
        if (t.empty() || t.size() > 10 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Fail(kErrInvalidQueryRequest);
        for (char c : t)
            n = n * 10 + std::uint64_t(c - '0');
        if (n > 0xFFFFFFFFu)
            return Fail(kErrInvalidQueryRequest);
        if (!buffer || *bufferLength < sizeof(std::uint32_t)) {
            *bufferLength = sizeof(std::uint32_t);
            return Fail(kErrInsufficientBuffer);
        }
        const auto value = static_cast<std::uint32_t>(n);
        std::memcpy(buffer, &value, sizeof value);
        *bufferLength = sizeof value;
    } else {
        const std::wstring w = FromUtf8(text);
        const std::size_t need = (w.size() + 1) * sizeof(wchar_t);
        if (!buffer || *bufferLength < need) {
            *bufferLength = static_cast<std::uint32_t>(need);
            return Fail(kErrInsufficientBuffer);
        }
        std::memcpy(buffer, w.c_str(), need);
        *bufferLength = static_cast<std::uint32_t>(w.size() * sizeof(wchar_t));
    }
    if (index)
        ++*index;
    return Succeed();
}

bool QueryDataAvailable(HINTERNET handle, std::uint32_t* available)
{
    std::uint32_t error = 0;
    auto r = LookupAs<CRequest>(handle, EKind::Request, error);
    if (!r)
        return Fail(error);
    if (!available)
        return Fail(kErrInvalidParameter);
    std::lock_guard call(r->callMutex);
    *available = 0;
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!r->headersDone)
        return Fail(kErrIncorrectHandleState);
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
    std::lock_guard call(r->callMutex);
    *read = 0;
    if (r->IsCancelled())
        return Fail(kErrOperationCancelled);
    if (!r->headersDone)
        return Fail(kErrIncorrectHandleState);
    if (length == 0)
        return Succeed();
    if ((error = WaitForBody(*r)) != 0 && r->Held() == 0)
        return Fail(error);
    const std::size_t n = std::min<std::size_t>(r->Held(), length);
    std::memcpy(buffer, r->held.data() + r->heldStart, n);
    r->heldStart += n;
    if (r->heldStart == r->held.size()) {
        r->held.clear();
        r->heldStart = 0;
    }
    *read = static_cast<std::uint32_t>(n);
    return Succeed();
}

bool CloseHandle(HINTERNET handle)
{
    std::shared_ptr<CObject> object;
    {
        std::lock_guard lock(g_tableMutex);
        auto it = g_table.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == g_table.end())
            return Fail(kErrInvalidHandle);
        object = std::move(it->second);
        g_table.erase(it);
    }
    object->Close();
    // The last reference (this one, or that of a step still running on
    // another thread) frees the handle and its curl handles.
    object.reset();
    return Succeed();
}

void SetDefaultTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs)
{
    std::lock_guard lock(g_defaultsMutex);
    g_defaultTimeouts.resolve = NormaliseTimeout(resolveMs);
    g_defaultTimeouts.connect = NormaliseTimeout(connectMs);
    g_defaultTimeouts.send = NormaliseTimeout(sendMs);
    g_defaultTimeouts.receive = NormaliseTimeout(receiveMs);
}

void ResetDefaultTimeouts()
{
    std::lock_guard lock(g_defaultsMutex);
    g_defaultTimeouts = TTimeouts();
}

void SetDefaultTestCaFile(const std::string& pemPath)
{
    std::lock_guard lock(g_defaultsMutex);
    g_defaultCaFile = pemPath;
}

} // namespace tarvell::platform::http
