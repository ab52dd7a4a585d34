#include "platform/http/transfer.h"

#include <algorithm>
#include <cstring>

#include "platform/http/auth_challenge.h"
#include "platform/http/curl_error_map.h"
#include "platform/http/http_api.h"
#include "platform/http/layer_text.h"
#include "platform/http/redirect.h"
#include "platform/http/system_proxy.h"

namespace tarvell::platform::http::detail {

namespace {

// Body bytes the layer holds before it pauses the transfer, plus curl's own
// receive buffer: what a slow reader costs at most per request.
constexpr std::size_t kMaxHeld = 128 * 1024;
constexpr long kCurlBufferSize = 64 * 1024;
constexpr long kCurlNoLimitMs = 0x7FFFFFFF;

// The proxy schemes that answer with the login the user typed. curl's
// Negotiate takes the machine's Kerberos ticket instead, and once chosen it
// never falls back, so it is not among them.
constexpr long kLoginSchemes = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;

// Without a scheme of the caller's, curl answers the strongest login scheme
// the proxy offers, which costs a round trip. A body streamed through
// WriteData cannot be sent twice, so such a request keeps to Basic, sent
// with the first request.
bool CurlChoosesProxyScheme(const CRequest& r)
{
    return !r.m_urlProxyUser.empty() && r.m_proxyScheme == 0 && r.m_uploadTotal == 0;
}

bool IsAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A password beyond ASCII goes by NTLM in Latin-1, where curl's widening is
// exact. NTLMv2 hashes the user name upper-cased, which curl does for ASCII
// letters only, so a user name beyond ASCII never goes by NTLM.
ENtlmLogin NtlmLoginOf(std::string_view user, std::string_view password)
{
    if (!IsAscii(user))
        return ENtlmLogin::None;
    if (IsAscii(password))
        return ENtlmLogin::AsIs;
    std::string latin1;
    return ToLatin1(password, latin1) ? ENtlmLogin::Latin1 : ENtlmLogin::None;
}

// The schemes curl may choose among when the choice is left to it: those
// that use the login, less NTLM where the login cannot go by it. A login
// that goes by NTLM in Latin-1 only keeps to Digest, the one scheme curl
// prefers to NTLM: a 407 without Digest gets a round of NTLM in Latin-1, or
// of Basic in UTF-8, since the login curl holds has one form for all.
long FirstProxySchemes(ENtlmLogin ntlm)
{
    switch (ntlm) {
    case ENtlmLogin::AsIs: return kLoginSchemes;
    case ENtlmLogin::Latin1: return CURLAUTH_DIGEST;
    case ENtlmLogin::None: break;
    }
    return CURLAUTH_BASIC | CURLAUTH_DIGEST;
}

// The schemes of the round of the layer's own that a proxy's 407 calls for,
// on the same URL; 0 when curl answers it itself or no round would help.
long ProxyRound(const CRequest& r, const TResponse& head)
{
    if (head.status != 407 || !CurlChoosesProxyScheme(r) || r.m_proxyRound != 0)
        return 0;
    const long offered = CurlSchemes(OfferedSchemes(head, "Proxy-Authenticate").all);
    if ((offered & FirstProxySchemes(r.m_urlNtlm)) != 0)
        return 0;  // curl answers it
    if (r.m_urlNtlm == ENtlmLogin::Latin1) {
        if ((offered & CURLAUTH_NTLM) != 0)
            return CURLAUTH_NTLM;
        if ((offered & CURLAUTH_BASIC) != 0)
            return CURLAUTH_BASIC;
    }
    if ((offered & CURLAUTH_NEGOTIATE) != 0 && (offered & kLoginSchemes) == 0)
        return CURLAUTH_NEGOTIATE;
    return 0;
}

// Sets the follow of the current answer to this URL again.
void PlanRound(CRequest& r, EFollow follow, long schemes)
{
    r.m_follow = follow;
    r.m_followSchemes = schemes;
    r.m_redirectUrl = r.m_url;
    r.m_redirectStatus = 407;
}

// True when curl holds a login for the target of the challenge, and so may
// answer it itself.
bool CurlHoldsLogin(const CRequest& r, int status)
{
    return (status == 401 && !r.m_serverUser.empty()) || (status == 407 && !r.m_urlProxyUser.empty());
}

// The head in the parser is the final response.
void TakeResponse(CRequest& r)
{
    r.m_challengePending = false;
    r.m_response = r.m_head.Take();
    r.m_headersDone = true;
}

// ---------------------------------------------------------------- curl callbacks

// Decides at the end of a response head whether it is the final response.
void EndOfHead(CRequest& r)
{
    const TResponse& p = r.m_head.Head();
    if (p.status >= 100 && p.status < 200) {
        // curl knows a status line by "HTTP/" in any letters, but reads its
        // code only after capitals; else it takes the answer for a final
        // 200, and the head that follows for its body.
        if (!p.version.starts_with("HTTP/"))
            r.m_headError = kErrInvalidServerResponse;
        return;  // interim answer; the real one follows
    }
    // A body whose length cannot be told is no answer to pass on, nor one
    // to read past: a redirect or a challenge that curl answers itself would
    // wait for a body that curl frames otherwise.
    if (CheckContentLength(p, nullptr) == EBodyLength::Invalid) {
        r.m_headError = kErrInvalidServerResponse;
        return;
    }
    if (const long round = ProxyRound(r, p)) {
        PlanRound(r, EFollow::SchemeRound, round);
        r.m_redirectPending = true;
        return;
    }
    // Whether curl answers a challenge with its login depends on what it
    // sent before and on what the challenge offers: curl's own choice,
    // which only what it does next shows.
    if (CurlHoldsLogin(r, p.status)) {
        r.m_challengePending = true;
        return;
    }
    const TSettings settings = r.GetSettings();
    const TRedirectStep step = DecideRedirect(
        p, r.m_url, {settings.redirectPolicy, settings.maxRedirects, r.m_redirectCount, r.m_uploadTotal > 0});
    if (step.kind != TRedirectStep::EKind::Final) {
        r.m_redirectPending = true;
        r.m_follow = EFollow::Redirect;
        r.m_redirectError = step.error;
        r.m_redirectUrl = step.target;
        r.m_redirectStatus = step.status;
        return;
    }
    TakeResponse(r);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& r = *static_cast<CRequest*>(user);
    const std::size_t n = size * count;
    r.m_lastActivity = TClock::now();
    if (r.m_headersDone || r.m_redirectPending)
        return n;  // trailers, or the head of an answer we do not keep
    // A challenge's trailers come here too, and the parser passes them over.
    // Before a request goes out on a connection only a proxy answers: its
    // answer to CONNECT.
    if (r.m_tunnelAnswer) {
        switch (r.m_connectHead.Feed(std::string_view(data, n))) {
        case CResponseHeadParser::ELine::TooLarge:
            r.m_headError = kErrInvalidServerResponse;
            return 0;
        case CResponseHeadParser::ELine::Ended:
            // curl answers a proxy's challenges to CONNECT without a bound.
            if (r.m_connectHead.Head().status == 407 && ++r.m_connectChallenges > kMaxLoginRounds) {
                r.m_roundsSpent = true;
                return 0;
            }
            break;
        case CResponseHeadParser::ELine::More: break;
        }
        return n;
    }
    switch (r.m_head.Feed(std::string_view(data, n))) {
    case CResponseHeadParser::ELine::TooLarge:
        r.m_headError = kErrInvalidServerResponse;
        return 0;  // ends the transfer
    case CResponseHeadParser::ELine::Ended:
        EndOfHead(r);
        return r.m_headError != 0 ? 0 : n;
    case CResponseHeadParser::ELine::More:
        // A new head after a challenge: curl answered it (a tunnel's
        // answer never comes here).
        if (r.m_challengePending && !r.m_head.HeadEnded())
            r.m_challengePending = false;
        break;
    }
    return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto& r = *static_cast<CRequest*>(user);
    const std::size_t n = size * count;
    r.m_lastActivity = TClock::now();
    // curl passes over the body of a challenge it answers.
    if (r.m_challengePending)
        TakeResponse(r);
    if (!r.m_headersDone || r.m_redirectPending)
        return n;  // the body of an answer we do not keep
    const std::size_t held = r.Held();
    if (held > 0 && held + n > kMaxHeld) {
        r.m_recvPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (r.m_heldStart > 0 && r.m_heldStart == r.m_held.size()) {
        r.m_held.clear();
        r.m_heldStart = 0;
    } else if (r.m_heldStart >= kMaxHeld / 2) {
        r.m_held.erase(r.m_held.begin(), r.m_held.begin() + static_cast<std::ptrdiff_t>(r.m_heldStart));
        r.m_heldStart = 0;
    }
    r.m_held.insert(r.m_held.end(), data, data + n);
    return n;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user)
{
    auto& r = *static_cast<CRequest*>(user);
    const std::size_t avail = r.m_upload.size() - r.m_uploadStart;
    if (avail == 0) {
        r.m_sendPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    const std::size_t n = std::min(avail, size * count);
    std::memcpy(buffer, r.m_upload.data() + r.m_uploadStart, n);
    r.m_uploadStart += n;
    if (r.m_uploadStart == r.m_upload.size()) {
        r.m_upload.clear();
        r.m_uploadStart = 0;
    }
    r.m_lastActivity = TClock::now();
    return n;
}

int OnPrereq(void* user, char*, char*, int, int)
{
    auto& r = *static_cast<CRequest*>(user);
    r.m_prereqDone = true;
    r.m_tunnelAnswer = false;
    return CURL_PREREQFUNC_OK;
}

// A new connection, also one that curl opens by itself after the request
// went out (a retry, a login on a new connection): what comes before its
// request is a proxy's answer to CONNECT.
int OnSocket(void* user, curl_socket_t, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<CRequest*>(user)->m_tunnelAnswer = true;
    return CURL_SOCKOPT_OK;
}

// ---------------------------------------------------------------- configuration

// Turns a login into the form curl's NTLM answers right with; false when
// it has none.
bool NtlmLogin(std::string& user, std::string& password)
{
    switch (NtlmLoginOf(user, password)) {
    case ENtlmLogin::AsIs: return true;
    case ENtlmLogin::Latin1: {
        std::string latin1;
        ToLatin1(password, latin1);
        password = std::move(latin1);
        return true;
    }
    case ENtlmLogin::None: break;
    }
    return false;
}

long CurlAuth(std::uint32_t scheme)
{
    switch (scheme) {
    case kAuthSchemeNtlm: return CURLAUTH_NTLM;
    case kAuthSchemeDigest: return CURLAUTH_DIGEST;
    case kAuthSchemeNegotiate: return CURLAUTH_NEGOTIATE;
    default: return CURLAUTH_BASIC;
    }
}

// Chosen again for every URL of the request: after a redirect the new
// address's scheme may call for another proxy, and another login.
void ConfigureProxy(CRequest& r, CURL* e)
{
    const CSession& s = *r.m_connection->m_session;
    std::string proxy;
    std::string noProxy;
    // The caller's login goes to the proxy that serves. A login written in
    // an environment variable belongs to that variable's proxy alone.
    const std::string* user = &r.m_proxyUser;
    const std::string* password = &r.m_proxyPassword;
    TProxyChoice choice;
    if (s.m_accessType == kAccessTypeNamedProxy) {
        proxy = "http://" + s.m_proxy;
        noProxy = s.m_bypass;
    } else if (s.m_accessType == kAccessTypeDefaultProxy) {
        choice = ChooseEnvironmentProxy(r.m_url);
        proxy = std::move(choice.proxy);
        noProxy = std::move(choice.noProxy);
        if (r.m_proxyUser.empty()) {
            user = &choice.user;
            password = &choice.password;
        }
    }
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    // An empty string lets the proxy serve every host and overrides no_proxy.
    curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.empty() ? "*" : noProxy.c_str());
    // Set or cleared every time, so a login never outlives its proxy.
    std::string login = proxy.empty() ? std::string() : *user;
    std::string secret = *password;
    r.m_urlNtlm = NtlmLoginOf(login, secret);
    r.m_urlProxyUser = login;
    long proxyAuth = CurlAuth(r.m_proxyScheme);
    if (CurlChoosesProxyScheme(r))
        proxyAuth = r.m_proxyRound != 0 ? r.m_proxyRound : FirstProxySchemes(r.m_urlNtlm);
    if (proxyAuth == CURLAUTH_NTLM && !login.empty() && !NtlmLogin(login, secret)) {
        login.clear();  // no answer rather than a wrong one: the 407 is the response
        r.m_urlProxyUser.clear();
    }
    const bool hasLogin = !login.empty();
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, hasLogin ? login.c_str() : nullptr);
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, hasLogin ? secret.c_str() : nullptr);
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, proxyAuth);
}

void ConfigureMethod(CRequest& r, CURL* e, bool forceGet)
{
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    if (forceGet || r.m_verb == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.m_verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.m_verb == "POST" || r.m_uploadTotal > 0) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &r);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.m_uploadTotal));
        if (r.m_verb != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.m_verb.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.m_verb.c_str());
    }
}

void Configure(CRequest& r)
{
    CURL* e = r.m_easy;
    const TSettings settings = r.GetSettings();
    curl_easy_setopt(e, CURLOPT_URL, r.m_url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, per policy
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // The proxy's answers to CONNECT come through OnHeader, which keeps
    // them apart, so a refusal can be read.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kCurlBufferSize);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookies carried across redirects
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &r);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, OnSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &r);
    // Redirects are followed here; curl counts its login rounds as redirects.
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxLoginRounds);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r.m_curlError);
    const int connect = NormaliseTimeout(settings.timeouts.connect);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect == kInfiniteMs ? kCurlNoLimitMs : long(connect));
    const std::string& agent = r.m_connection->m_session->m_agent;
    if (!agent.empty() && !r.m_requestHeaders.dropUserAgent)
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    if (!r.m_referrer.empty())
        curl_easy_setopt(e, CURLOPT_REFERER, r.m_referrer.c_str());
    if (!settings.caFile.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
    ConfigureProxy(r, e);
    if (!r.m_serverUser.empty()) {
        std::string user = r.m_serverUser;
        std::string password = r.m_serverPassword;
        if (r.m_serverScheme == kAuthSchemeNtlm && !NtlmLogin(user, password)) {
            user.clear();  // no answer rather than a wrong one: the 401 is the response
            password.clear();
        }
        curl_easy_setopt(e, CURLOPT_USERNAME, user.empty() ? nullptr : user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, user.empty() ? nullptr : password.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CurlAuth(r.m_serverScheme));
    }

    if (r.m_slist) {
        curl_slist_free_all(r.m_slist);
        r.m_slist = nullptr;
    }
    bool hasAccept = false, hasUserAgent = false;
    for (const auto& [name, value] : r.m_requestHeaders.list) {
        hasAccept = hasAccept || EqualsNoCase(name, "Accept");
        hasUserAgent = hasUserAgent || EqualsNoCase(name, "User-Agent");
        r.m_slist = curl_slist_append(r.m_slist, (name + ": " + value).c_str());
    }
    // curl's own Accept and Expect are not what the program sends.
    if (!hasAccept)
        r.m_slist = curl_slist_append(r.m_slist, "Accept:");
    if (r.m_requestHeaders.dropUserAgent && !hasUserAgent)
        r.m_slist = curl_slist_append(r.m_slist, "User-Agent:");
    r.m_slist = curl_slist_append(r.m_slist, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.m_slist);
    ConfigureMethod(r, e, false);
}

// ---------------------------------------------------------------- attempts

void Detach(CRequest& r)
{
    if (r.m_attached) {
        curl_multi_remove_handle(r.m_multi, r.m_easy);
        r.m_attached = false;
    }
}

bool Attach(CRequest& r)
{
    if (curl_multi_add_handle(r.m_multi, r.m_easy) != CURLM_OK)
        return false;
    r.m_attached = true;
    return true;
}

void ResetAttempt(CRequest& r)
{
    r.m_prereqDone = false;
    r.m_curlError[0] = '\0';
    r.m_headersDone = false;
    r.m_transferDone = false;
    r.m_transferError = 0;
    r.m_headError = 0;
    r.m_proxyAnswered = false;
    r.m_redirectPending = false;
    r.m_redirectError = 0;
    r.m_follow = EFollow::Redirect;
    r.m_followSchemes = 0;
    r.m_challengePending = false;
    r.m_head = CResponseHeadParser();
    r.m_connectHead = CResponseHeadParser();
    r.m_tunnelAnswer = true;
    r.m_connectChallenges = 0;
    r.m_roundsSpent = false;
    r.m_response = TResponse();
    r.m_held.clear();
    r.m_heldStart = 0;
    r.m_recvPaused = false;
    r.m_sendPaused = false;
    r.m_attemptStart = TClock::now();
    r.m_lastActivity = r.m_attemptStart;
}

void FinishTransfer(CRequest& r, std::uint32_t error)
{
    Detach(r);
    r.m_transferDone = true;
    r.m_transferError = error;
}

bool SameHost(const std::string& a, const std::string& b)
{
    CURLU* ua = curl_url();
    CURLU* ub = curl_url();
    char* ha = nullptr;
    char* hb = nullptr;
    const bool same = ua && ub && curl_url_set(ua, CURLUPART_URL, a.c_str(), 0) == CURLUE_OK &&
                      curl_url_set(ub, CURLUPART_URL, b.c_str(), 0) == CURLUE_OK &&
                      curl_url_get(ua, CURLUPART_HOST, &ha, 0) == CURLUE_OK &&
                      curl_url_get(ub, CURLUPART_HOST, &hb, 0) == CURLUE_OK && EqualsNoCase(ha, hb);
    curl_free(ha);
    curl_free(hb);
    if (ua)
        curl_url_cleanup(ua);
    if (ub)
        curl_url_cleanup(ub);
    return same;
}

// Follows the redirect decided in EndOfHead once its answer has ended, or
// asks for the same URL again for a round of the layer's own. The easy
// handle stays: the scheme curl picked and its state go on with it.
bool FollowRedirect(CRequest& r)
{
    Detach(r);
    const int status = r.m_redirectStatus;
    const std::string target = r.m_redirectUrl;
    const std::string oldUrl = r.m_url;
    const EFollow follow = r.m_follow;
    const long schemes = r.m_followSchemes;
    const std::uint32_t count = r.m_redirectCount + (follow == EFollow::Redirect ? 1 : 0);
    ResetAttempt(r);
    r.m_redirectCount = count;
    r.m_url = target;
    switch (follow) {
    case EFollow::Redirect:
        r.m_proxyRound = 0;
        r.m_loginAgain = false;
        break;
    case EFollow::SchemeRound: r.m_proxyRound = schemes; break;
    case EFollow::LoginAgain: r.m_loginAgain = true; break;
    }
    curl_easy_setopt(r.m_easy, CURLOPT_URL, r.m_url.c_str());
    ConfigureProxy(r, r.m_easy);
    if (status == 303 || ((status == 301 || status == 302) && r.m_verb == "POST")) {
        if (r.m_verb != "HEAD") {
            r.m_uploadTotal = 0;
            ConfigureMethod(r, r.m_easy, true);
        }
    }
    // Server credentials stay with the host they were given for.
    if (!r.m_serverUser.empty() && !SameHost(oldUrl, target)) {
        curl_easy_setopt(r.m_easy, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(r.m_easy, CURLOPT_PASSWORD, nullptr);
    }
    return Attach(r);
}

// True when curl refused the head of the answer before the layer saw its
// end: the same request gets the same answer again. After the request went
// out, curl reports an answer that is not HTTP (HTTP/0.9 style) as an
// unsupported protocol, a header line over its limit as out of memory, a
// body length that is not a number as a weird reply, and a line its header
// store refuses (one without a colon, a folded line with no header before
// it) as a bad argument. A proxy's answer to CONNECT comes to the same
// header store, so such a line there is a bad argument too once the answer
// has begun; one over curl's line limit comes as a receive error, which
// only curl's words tell from a dropped connection.
bool CurlRefusedHead(const CRequest& r, CURLcode code)
{
    if (r.m_headersDone)
        return false;
    if (!r.m_tunnelAnswer)
        return code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_OUT_OF_MEMORY ||
               code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_BAD_FUNCTION_ARGUMENT;
    if (code == CURLE_BAD_FUNCTION_ARGUMENT)
        return !r.m_connectHead.Head().raw.empty();
    return code == CURLE_RECV_ERROR && std::string_view(r.m_curlError).starts_with("CONNECT response too large");
}

// The proxy's answer to a CONNECT it did not grant.
TResponse ConnectAnswer(CRequest& r, long status)
{
    if (r.m_connectHead.Head().status == status)
        return r.m_connectHead.Take();
    TResponse answer;
    answer.status = static_cast<int>(status);
    answer.version = "HTTP/1.1";
    answer.raw = "HTTP/1.1 " + std::to_string(status) + "\r\n\r\n";
    return answer;
}

// The proxy closed the connection after a whole 407 to CONNECT while curl
// answered it: curl gives the tunnel up, where on a plain request it goes
// on on a new connection. curl's own refusal to answer names the tunnel.
bool ClosedWhileLoggingIn(const CRequest& r, CURLcode code)
{
    return !r.m_loginAgain && CurlHoldsLogin(r, 407) && (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR) &&
           r.m_connectHead.HeadEnded() && r.m_connectHead.Head().status == 407 &&
           !std::string_view(r.m_curlError).starts_with("CONNECT tunnel failed");
}

// Handles the end of a curl transfer: follows a redirect or a round of the
// layer's own, or records the end.
void OnTransferDone(CRequest& r, CURLcode code)
{
    // curl answered kMaxLoginRounds challenges; the one after is the
    // response, without the body that curl passed over.
    if (code == CURLE_TOO_MANY_REDIRECTS && r.m_challengePending)
        code = CURLE_OK;
    // A challenge that curl did not answer, and whose body was empty.
    if (code == CURLE_OK && r.m_challengePending)
        TakeResponse(r);
    if (code == CURLE_OK && r.m_redirectPending && r.m_redirectError == 0) {
        if (!FollowRedirect(r))
            FinishTransfer(r, kErrInternalError);
        return;
    }
    if (r.m_redirectPending && r.m_redirectError != 0) {
        FinishTransfer(r, r.m_redirectError);
        return;
    }
    if (r.m_headError == 0 && CurlRefusedHead(r, code))
        r.m_headError = kErrInvalidServerResponse;
    long connectCode = 0;
    curl_easy_getinfo(r.m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (code != CURLE_OK && !r.m_headersDone && connectCode >= 300 && r.m_headError == 0) {
        if (!r.m_roundsSpent) {
            const long round = ProxyRound(r, r.m_connectHead.Head());
            if (round != 0 || ClosedWhileLoggingIn(r, code)) {
                PlanRound(r, round != 0 ? EFollow::SchemeRound : EFollow::LoginAgain, round);
                if (!FollowRedirect(r))
                    FinishTransfer(r, kErrInternalError);
                return;
            }
        }
        // The proxy did not open the tunnel; its answer stays readable. A
        // 407 is the response, as for a plain request, so the caller can
        // log in; any other refusal is the proxy's, and no retry helps.
        r.m_response = ConnectAnswer(r, connectCode);
        if (connectCode == 407) {
            r.m_headersDone = true;
            FinishTransfer(r, 0);
        } else {
            r.m_proxyAnswered = true;
            FinishTransfer(r, kErrLoginFailure);
        }
        return;
    }
    std::uint32_t error = code == CURLE_OK ? 0 : MapCurlError(code);
    if (r.m_headError != 0)
        error = r.m_headError;
    if (error == 0 && !r.m_headersDone)
        error = kErrInvalidServerResponse;
    FinishTransfer(r, error);
}

bool Satisfied(const CRequest& r, EWait what)
{
    switch (what) {
    case EWait::Sent: return r.m_prereqDone || r.m_headersDone;
    case EWait::Headers: return r.m_headersDone;
    case EWait::Body: return r.Held() > 0;
    case EWait::Upload: return r.m_upload.size() == r.m_uploadStart;
    }
    return true;
}

// Milliseconds left of the resolve time-out while the name is not resolved
// yet; kInfiniteMs when no limit applies now.
long long ResolveLeft(const CRequest& r)
{
    if (r.m_prereqDone || r.m_headersDone)
        return kInfiniteMs;
    const int resolve = NormaliseTimeout(r.GetTimeouts().resolve);
    if (resolve == kInfiniteMs)
        return kInfiniteMs;
    curl_off_t resolved = 0;
    if (curl_easy_getinfo(r.m_easy, CURLINFO_NAMELOOKUP_TIME_T, &resolved) == CURLE_OK && resolved > 0)
        return kInfiniteMs;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          r.m_attemptStart + std::chrono::milliseconds(resolve) - TClock::now())
                          .count();
    return std::max<long long>(left, 0);
}

} // namespace

// ==================================================================== CRequest

CRequest::~CRequest()
{
    if (m_easy && m_attached)
        curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    if (m_slist)
        curl_slist_free_all(m_slist);
}

bool CRequest::Init()
{
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    return m_multi && m_easy;
}

void CRequest::Wake()
{
    if (m_multi)
        curl_multi_wakeup(m_multi);
    CObject::Wake();
}

bool CRequest::IsCancelled() const
{
    return IsClosed() || m_connection->IsClosed() || m_connection->m_session->IsClosed();
}

ERequestState CRequest::State() const
{
    if (!m_started)
        return ERequestState::Opened;
    if (m_transferDone)
        return ERequestState::Done;
    if (m_headersDone)
        return ERequestState::HeadersReceived;
    if (m_redirectPending)
        return ERequestState::Redirecting;
    return m_prereqDone ? ERequestState::Sent : ERequestState::Sending;
}

// ==================================================================== driving

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

std::uint32_t Pump(CRequest& r, EWait what, int idleMs)
{
    const TClock::time_point callStart = TClock::now();
    for (;;) {
        if (r.IsCancelled()) {
            FinishTransfer(r, kErrOperationCancelled);
            return kErrOperationCancelled;
        }
        if (r.m_attached) {
            int running = 0;
            if (curl_multi_perform(r.m_multi, &running) != CURLM_OK) {
                FinishTransfer(r, kErrInternalError);
                return kErrInternalError;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(r.m_multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == r.m_easy) {
                    OnTransferDone(r, msg->data.result);
                    break;
                }
            }
        }
        if (Satisfied(r, what))
            return 0;
        if (r.m_transferDone || !r.m_attached)
            return r.m_transferError;
        long long waitMs = 1000;
        if (idleMs != kInfiniteMs) {
            const auto since = std::max(r.m_lastActivity, callStart);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  since + std::chrono::milliseconds(idleMs) - TClock::now())
                                  .count();
            if (left <= 0) {
                FinishTransfer(r, kErrTimeout);
                return kErrTimeout;
            }
            waitMs = std::min<long long>(left, waitMs);
        }
        if (const long long resolveLeft = ResolveLeft(r); resolveLeft != kInfiniteMs) {
            if (resolveLeft == 0) {
                FinishTransfer(r, kErrTimeout);
                return kErrTimeout;
            }
            waitMs = std::min(resolveLeft, waitMs);
        }
        if (curl_multi_poll(r.m_multi, nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK) {
            FinishTransfer(r, kErrInternalError);
            return kErrInternalError;
        }
    }
}

int ReceiveTimeout(const CRequest& r, bool response)
{
    const TTimeouts t = r.GetTimeouts();
    if (response && t.receiveResponse != -2)
        return NormaliseTimeout(t.receiveResponse);
    return NormaliseTimeout(t.receive);
}

int SendTimeout(const CRequest& r)
{
    return NormaliseTimeout(r.GetTimeouts().send);
}

std::uint32_t StartAttempt(CRequest& r)
{
    Detach(r);
    if (r.m_used) {
        // A fresh easy handle for every attempt, so no option of the last one
        // lingers; connections stay in the multi handle's cache.
        curl_easy_cleanup(r.m_easy);
        r.m_easy = curl_easy_init();
        if (!r.m_easy) {
            r.m_transferDone = true;
            r.m_transferError = kErrNotEnoughMemory;
            return kErrNotEnoughMemory;
        }
    }
    r.m_used = true;
    r.m_receiveFailed = false;
    ResetAttempt(r);
    r.m_redirectCount = 0;
    r.m_proxyRound = 0;
    r.m_loginAgain = false;
    r.m_url = r.m_startUrl;
    r.m_started = true;
    Configure(r);
    if (!Attach(r)) {
        FinishTransfer(r, kErrInternalError);
        return kErrInternalError;
    }
    return 0;
}

std::uint32_t WaitForBody(CRequest& r)
{
    if (r.Held() > 0)
        return 0;
    if (r.m_transferDone)
        return r.m_transferError;
    if (r.m_recvPaused) {
        r.m_recvPaused = false;
        curl_easy_pause(r.m_easy, CURLPAUSE_CONT);
    }
    return Pump(r, EWait::Body, ReceiveTimeout(r, false));
}

} // namespace tarvell::platform::http::detail
