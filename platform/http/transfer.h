#pragma once
// One request's transfer over curl: its state, the configuration of an
// attempt, and the pump that drives it on the calling thread.
//
// States of a request (State() reads them from the flags below):
//
//   Opened ──SendRequest──▶ Sending ──request handed over──▶ Sent
//   Sent ──a redirect's head──▶ Redirecting ──its answer ends──▶ Sending (next URL)
//   Sent ──a proxy's 407 that calls for a round of the layer's own──▶ Redirecting ──its answer ends──▶ Sending (same URL)
//   Sending ──a proxy's 407 to CONNECT that calls for such a round──▶ Sending (same URL)
//   Sent ──the final head──▶ HeadersReceived ──body ends──▶ Done (error 0)
//   any ──failure, time-out or close──▶ Done (error ≠ 0)
//   Done ──SendRequest, or ReceiveResponse after a failed receive──▶ Sending
//
// A 401 or 407 that curl may answer stays Sent until curl has shown what it
// does: the head of its next answer, or this one's body or end, which make
// it the final head. curl answers at most kMaxLoginRounds of them; the one
// after is the final head.
//
// A proxy's answers to CONNECT, on any connection curl opens for the
// request, belong to the tunnel and never to the response. An https request
// through a proxy that refuses the tunnel ends Done with the proxy's answer
// readable as the response (m_proxyAnswered).
// Only the thread that holds m_callMutex touches the transfer fields.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "platform/http/handle_table.h"
#include "platform/http/request_headers.h"
#include "platform/http/response_head.h"

namespace tarvell::platform::http::detail {

using TClock = std::chrono::steady_clock;

enum class ERequestState { Opened, Sending, Sent, Redirecting, HeadersReceived, Done };

// Login rounds that curl answers in one attempt at a URL: NTLM's two, one of
// Digest and one stale renewal, for a proxy's login and a server's together.
inline constexpr long kMaxLoginRounds = 4;

// How a login can go by curl's NTLM, which widens each byte of it to one
// UTF-16 unit: as it is (ASCII), in Latin-1, or not at all.
enum class ENtlmLogin { AsIs, Latin1, None };

// What a pending follow asks for: the redirect's URL, or the same URL again
// for a round of the layer's own.
enum class EFollow { Redirect, SchemeRound, LoginAgain };

class CRequest : public CObject {
public:
    CRequest() : CObject(EKind::Request) {}
    ~CRequest() override;
    CRequest(const CRequest&) = delete;
    CRequest& operator=(const CRequest&) = delete;

    bool Init();
    void Wake() override;
    bool IsCancelled() const;
    ERequestState State() const;
    std::size_t Held() const { return m_held.size() - m_heldStart; }
    // The head may be queried: the final response, or a refused tunnel's answer.
    bool HasResponse() const { return m_headersDone || m_proxyAnswered; }

    std::mutex m_callMutex;  // one step at a time

    // Set when the request is opened and by the option steps.
    std::shared_ptr<CConnection> m_connection;
    std::string m_verb;
    std::string m_startUrl;
    std::string m_referrer;
    TRequestHeaders m_requestHeaders;
    std::string m_serverUser, m_serverPassword;
    std::uint32_t m_serverScheme = 0;  // 0: Basic, sent with the first request
    std::string m_proxyUser, m_proxyPassword;
    // 0: the strongest scheme the proxy offers that uses the login (a
    // request with a body gets Basic at once, and a 407 offering Negotiate
    // and no such scheme a round of Negotiate; see m_proxyRound).
    std::uint32_t m_proxyScheme = 0;
    // The login the proxy of the current URL gets: the caller's, else the
    // one written with the environment's value chosen; empty when none.
    std::string m_urlProxyUser;
    ENtlmLogin m_urlNtlm = ENtlmLogin::AsIs;  // of that login
    // The schemes of the layer's own round on the current URL, asked after a
    // proxy's 407 that curl could not answer: Negotiate (whatever ticket the
    // machine holds) where nothing offered uses the login; NTLM (the login in
    // Latin-1) or Basic for a login that goes by NTLM only in Latin-1.
    // 0: none yet. One round per URL.
    long m_proxyRound = 0;
    // The login went again on a new connection, after the proxy closed the
    // connection on which curl was answering its 407 to CONNECT. Once per URL.
    bool m_loginAgain = false;

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    char m_curlError[CURL_ERROR_SIZE] = {};  // curl's words for the last failure
    bool m_attached = false;
    bool m_used = false;
    curl_slist* m_slist = nullptr;

    // The transfer's state.
    bool m_started = false;
    bool m_receiveFailed = false;   // the last ReceiveResponse failed
    bool m_prereqDone = false;
    bool m_headersDone = false;
    bool m_transferDone = false;
    std::uint32_t m_transferError = 0;  // WinHTTP number once m_transferDone
    std::uint32_t m_headError = 0;      // why the head was refused (too large, bad length)
    bool m_proxyAnswered = false;
    std::string m_url;                  // where the current attempt goes
    std::uint32_t m_redirectCount = 0;
    bool m_redirectPending = false;
    std::uint32_t m_redirectError = 0;
    std::string m_redirectUrl;
    int m_redirectStatus = 0;
    EFollow m_follow = EFollow::Redirect;
    long m_followSchemes = 0;        // of a pending SchemeRound
    // A 401 or 407 that curl may answer with its login. curl decides once
    // the head is in: its body, or the end of the transfer, makes it the
    // response; the next status line means curl answered it.
    bool m_challengePending = false;
    CResponseHeadParser m_head;
    CResponseHeadParser m_connectHead;  // a proxy's answers to CONNECT
    // Header lines are a proxy's answers to CONNECT: from the start of an
    // attempt, or a new connection, until a request goes out on it.
    bool m_tunnelAnswer = true;
    std::uint32_t m_connectChallenges = 0;  // 407s to CONNECT in this attempt
    bool m_roundsSpent = false;  // a 407 to CONNECT came after kMaxLoginRounds
    TResponse m_response;

    // Body held for the reader.
    std::vector<char> m_held;
    std::size_t m_heldStart = 0;
    bool m_recvPaused = false;

    // Request body.
    std::uint64_t m_uploadTotal = 0;
    std::uint64_t m_uploadGiven = 0;
    std::vector<char> m_upload;
    std::size_t m_uploadStart = 0;
    bool m_sendPaused = false;

    TClock::time_point m_attemptStart = TClock::now();
    TClock::time_point m_lastActivity = TClock::now();
};

void GlobalInit();

enum class EWait { Sent, Headers, Body, Upload };

// Starts the request over from its first URL; 0 or the error.
std::uint32_t StartAttempt(CRequest& r);
// Drives the transfer on this thread until `what` holds, the transfer ends,
// the handle is closed (12017) or nothing moved for idleMs (12002).
std::uint32_t Pump(CRequest& r, EWait what, int idleMs);
// Waits until body data is held or the body ended.
std::uint32_t WaitForBody(CRequest& r);
int ReceiveTimeout(const CRequest& r, bool response);
int SendTimeout(const CRequest& r);

} // namespace tarvell::platform::http::detail
