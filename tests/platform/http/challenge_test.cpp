// Answers that curl reads past on its own before the final one: a login
// challenge it answers itself and a redirect the layer follows. Their
// trailers hide nothing of the answer after them, and one whose framing curl
// reads otherwise is refused at once, with nothing followed.
#include <gtest/gtest.h>

#include "tests/platform/http/http_test_util.h"
#include "platform/text/utf8.h"
#include "tests/support/challenges.h"
#include "tests/support/ntlm_login.h"

namespace tarvell::platform::http::testing {
namespace {

using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;
using tarvell::test::TTestServerOptions;

enum class EKind { ProxyLogin, DigestLogin, Redirect };

const char* KindName(EKind kind)
{
    switch (kind) {
    case EKind::ProxyLogin: return "a proxy's 407";
    case EKind::DigestLogin: return "a server's Digest 401";
    case EKind::Redirect: return "a 302";
    }
    return "";
}

class HttpChallengeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(origin_.Start());
        TTestServerOptions options;
        options.proxy = true;
        proxy_ = std::make_unique<CTestServer>(options);
        ASSERT_TRUE(proxy_->Start());
    }

    // The server that answers the kind: the proxy for its own login.
    CTestServer& Answering(EKind kind) { return kind == EKind::ProxyLogin ? *proxy_ : origin_; }

    // Scripts the first answer of the kind, then "hello" for the request
    // that follows it (with the login, or to the redirect's target).
    void Script(EKind kind, const std::string& first, bool held)
    {
        TTestRoute hello = TTestRoute::Text("hello");
        switch (kind) {
        case EKind::ProxyLogin:
            proxy_->SetHandler(tarvell::test::ChallengeThenAnswer("Proxy-Authorization", first, held, hello));
            break;
        case EKind::DigestLogin:
            origin_.SetHandler(tarvell::test::ChallengeThenAnswer("Authorization", first, held, hello));
            break;
        case EKind::Redirect: {
            TTestRoute raw;
            raw.rawAnswer = first;
            raw.stallAfterBody = held;
            origin_.SetRoute("/file", raw);
            origin_.SetRoute("/next", hello);
            break;
        }
        }
    }

    // A request of "/file" with no login, and a receive time-out that a
    // refusal never waits for.
    TFetchPlan Plain()
    {
        TFetchPlan plan;
        plan.port = origin_.GetPort();
        plan.object = L"/file";
        TSessionOptions session;
        session.receiveMs = 60000;
        plan.session = session;
        return plan;
    }

    // The request with the login the kind asks for.
    TFetchPlan Spec(EKind kind)
    {
        TFetchPlan plan = Plain();
        if (kind == EKind::ProxyLogin) {
            plan.accessType = kAccessTypeNamedProxy;
            plan.proxy = Wide(proxy_->GetAuthority());
            plan.onRequest = [](HINTERNET q) {
                SetOption(q, kOptionProxyUsername, L"agent");
                SetOption(q, kOptionProxyPassword, L"s3cret");
            };
        } else if (kind == EKind::DigestLogin) {
            plan.onRequest = [](HINTERNET q) { SetCredentials(q, kAuthTargetServer, kAuthSchemeDigest, L"viewer", L"pw"); };
        }
        return plan;
    }

    // Requests that followed the first answer.
    std::uint32_t Followed(EKind kind) const
    {
        return kind == EKind::Redirect ? origin_.GetHits("/next")
                                       : (kind == EKind::ProxyLogin ? *proxy_ : origin_).GetHits("answer");
    }

    CTestServer origin_;
    std::unique_ptr<CTestServer> proxy_;
};

// curl passes a chunked body's trailer lines on without the blank line that
// ends them; the status line after them still starts the real answer.
TEST_F(HttpChallengeTest, TrailersHideNoAnswer)
{
    struct TBody {
        const char* name;
        std::string (*frame)(const std::string& body);
    };
    const TBody bodies[] = {
        {"a length", [](const std::string& b) { return "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b; }},
        {"chunked", [](const std::string& b) { return "Transfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedBody(b); }},
        {"chunked with a trailer",
         [](const std::string& b) { return "Transfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedWithTrailer(b); }},
    };
    for (const EKind kind : {EKind::ProxyLogin, EKind::DigestLogin}) {
        for (const auto& body : bodies) {
            SCOPED_TRACE(std::string(KindName(kind)) + " with " + body.name);
            const char* head = kind == EKind::ProxyLogin ? tarvell::test::kProxyChallengeHead
                                                         : tarvell::test::kDigestChallengeHead;
            Script(kind, std::string(head) + body.frame("login first"), false);
            const std::uint32_t before = Followed(kind);
            const TFetchResult r = Fetch(Spec(kind));
            EXPECT_EQ(r.failedStep, "");
            EXPECT_EQ(r.status, 200u);
            EXPECT_EQ(r.body, "hello");
            EXPECT_EQ(r.rawHeaders.find(L"X-Trailer"), std::wstring::npos);
            EXPECT_EQ(r.rawHeaders.find(L"Authenticate"), std::wstring::npos);
            EXPECT_EQ(Followed(kind) - before, 1u);
        }
    }
    // A trailer at the end of the final answer leaves it as it is.
    origin_.SetHandler({});
    TTestRoute last;
    last.rawAnswer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedWithTrailer("hello");
    origin_.SetRoute("/file", last);
    const TFetchResult r = Fetch(Plain());
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "hello");
}

// A challenge that offers no scheme the request can answer with its login
// is the answer, with its status and body, after one request (two for a
// proxy that offers Negotiate alone, which gets a round of its own).
TEST_F(HttpChallengeTest, ChallengeNoSchemeAnswersIsTheAnswer)
{
    struct TCase {
        const char* name;
        EKind kind;
        std::string head;
        std::uint32_t requests;
    };
    const TCase cases[] = {
        {"a proxy's 407 with an unknown scheme", EKind::ProxyLogin,
         tarvell::test::kUnknownSchemeProxyHead, 1},
        {"a proxy's 407 with no challenge", EKind::ProxyLogin, tarvell::test::kBareProxyHead, 1},
        {"a proxy's 407 with Negotiate alone, and no ticket here", EKind::ProxyLogin,
         tarvell::test::kNegotiateProxyHead, 2},
        {"a Digest login and a 401 that offers Basic alone", EKind::DigestLogin,
         tarvell::test::kBasicServerHead, 1},
    };
    struct TBody {
        const char* name;
        std::string framed;
        std::string body;
    };
    const TBody bodies[] = {
        {"a length", "Content-Length: 6\r\n\r\nrefuse", "refuse"},
        {"no body", "Content-Length: 0\r\n\r\n", ""},
        {"chunked with a trailer", "Transfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedWithTrailer("refuse"),
         "refuse"},
    };
    for (const auto& c : cases) {
        for (const auto& body : bodies) {
            for (const bool held : {true, false}) {
                if (held && c.requests > 1)
                    continue; // a held connection serves no second request
                SCOPED_TRACE(std::string(c.name) + ", " + body.name + (held ? ", held" : ", kept open"));
                Script(c.kind, c.head + body.framed, held);
                CTestServer& answering = Answering(c.kind);
                const std::uint32_t before = answering.GetHits("challenge");
                const TFetchResult r = Fetch(Spec(c.kind));
                EXPECT_EQ(r.failedStep, "");
                EXPECT_EQ(r.error, 0u);
                EXPECT_EQ(r.status, c.kind == EKind::ProxyLogin ? 407u : 401u);
                EXPECT_EQ(r.body, body.body);
                EXPECT_EQ(answering.GetHits("challenge") - before, c.requests);
                EXPECT_EQ(answering.GetHits("answer"), 0u);
            }
        }
    }
}

// A status line in lower case starts the answer as curl reads it: directly,
// and after a login round that curl answered.
TEST_F(HttpChallengeTest, StatusLineInLowerCaseIsTheAnswer)
{
    TTestRoute lower;
    lower.rawAnswer = tarvell::test::kLowerCaseAnswer;
    origin_.SetRoute("/file", lower);
    TFetchResult r = Fetch(Plain());
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "hello");

    origin_.SetHandler(tarvell::test::ChallengeThenAnswer(
        "Authorization", std::string(tarvell::test::kDigestChallengeHead) + "Content-Length: 0\r\n\r\n", false, lower));
    r = Fetch(Spec(EKind::DigestLogin));
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(origin_.GetHits("answer"), 1u);
}

// After a login round that curl answers, an interim answer and a redirect
// come as they would without it: the redirect is followed, and the answer
// at its target is the response. For a proxy's login and a server's.
TEST_F(HttpChallengeTest, LoginRoundThenInterimAndRedirect)
{
    TTestRoute moved;
    moved.rawAnswer = "HTTP/1.1 100 Continue\r\n\r\n" + std::string(tarvell::test::kRedirectHead) +
                      "Content-Length: 0\r\n\r\n";
    for (const EKind kind : {EKind::ProxyLogin, EKind::DigestLogin}) {
        SCOPED_TRACE(KindName(kind));
        const bool proxy = kind == EKind::ProxyLogin;
        auto login = tarvell::test::ChallengeThenAnswer(
            proxy ? "Proxy-Authorization" : "Authorization",
            std::string(proxy ? tarvell::test::kProxyChallengeHead : tarvell::test::kDigestChallengeHead) +
                "Transfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedWithTrailer("login first"),
            false, moved);
        Answering(kind).SetHandler(
            [login](const tarvell::test::TTestRecordedRequest& q, TTestRoute& route, std::string& key) {
                if (q.path != "/next")
                    return login(q, route, key);
                route = TTestRoute::Text("hello");
                key = "/next";
                return true;
            });
        const TFetchResult r = Fetch(Spec(kind));
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, "hello");
        EXPECT_NE(r.url.find(L"/next"), std::wstring::npos);
        EXPECT_EQ(Answering(kind).GetHits("answer"), 1u);
        EXPECT_EQ(Answering(kind).GetHits("/next"), 1u);
    }
}

// A redirect or a challenge whose framing curl reads otherwise is refused
// when its head ends, before curl reads its body: 12152, never the receive
// time-out on a held connection, and nothing followed.
TEST_F(HttpChallengeTest, BrokenFramingBeforeTheFinalAnswerIsRefusedAtOnce)
{
    for (const EKind kind : {EKind::Redirect, EKind::ProxyLogin, EKind::DigestLogin}) {
        for (const auto& form : tarvell::test::MalformedFramings()) {
            for (const bool held : {true, false}) {
                SCOPED_TRACE(std::string(KindName(kind)) + ", " + form.name + (held ? ", held" : ", closed"));
                std::string head = kind == EKind::Redirect     ? tarvell::test::kRedirectHead
                                   : kind == EKind::ProxyLogin ? tarvell::test::kProxyChallengeHead
                                                               : tarvell::test::kDigestChallengeHead;
                Script(kind, head + form.answer("not here"), held);
                const std::uint32_t before = Followed(kind);
                const TFetchResult r = Fetch(Spec(kind));
                EXPECT_EQ(r.failedStep, "receive");
                EXPECT_EQ(r.error, kErrInvalidServerResponse);
                EXPECT_TRUE(r.headRefused);
                EXPECT_EQ(r.body, "");
                EXPECT_EQ(Followed(kind), before);
            }
        }
    }
}

// A server that meets every Digest answer with a new stale challenge gets a
// bounded number of them; then its 401 is the response, with no failure.
TEST_F(HttpChallengeTest, ServerLoginRoundsEnd)
{
    const std::string head =
        "HTTP/1.1 401 Unauthorized\r\n"
        "WWW-Authenticate: Digest realm=\"videos\", nonce=\"5e1f\", qop=\"auth\", stale=true\r\n";
    const std::pair<const char*, std::string> answers[] = {
        {"a length", head + "Content-Length: 11\r\n\r\nlogin first"},
        {"chunked with a trailer", head + "Transfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedWithTrailer("login first")},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        origin_.ClearRequests();
        origin_.SetHandler([&answer](const tarvell::test::TTestRecordedRequest&, TTestRoute& route, std::string& key) {
            route = TTestRoute();
            route.rawAnswer = answer;
            route.rawKeepsConnection = true;
            key = "challenge";
            return true;
        });
        const TFetchResult r = Fetch(Spec(EKind::DigestLogin));
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.error, 0u);
        EXPECT_EQ(r.status, 401u);
        // The first request, then one answer per round.
        EXPECT_EQ(origin_.GetRequestCount(), 5u);
    }
}

// A server's NTLM login beyond ASCII is answered right (the password in
// Latin-1) or not at all: then the 401 is the response.
TEST_F(HttpChallengeTest, ServerNtlmLoginBeyondAsciiIsRightOrNotSent)
{
    struct TCase {
        const char* name;
        const char* user;
        const char* password;
        const char* typed;  // the password given
        std::uint32_t status;
        std::size_t requests;
    };
    const TCase cases[] = {
        {"ASCII", "clip", "s3cret", "s3cret", 200, 2},
        {"Latin-1", "lat", "p\xC3\xA4ss", "p\xC3\xA4ss", 200, 2},
        {"Latin-1, wrong", "lat", "p\xC3\xA4ss", "p\xC3\xA4sz", 401, 2},
        {"no Latin-1 form", "uni", "p\xC3\xA4\xE2\x82\xAC", "p\xC3\xA4\xE2\x82\xAC", 401, 1},
        {"user beyond ASCII", "\xC3\xBCn\xC3\xAF", "pass", "pass", 401, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        origin_.ClearRequests();
        origin_.SetHandler([&c](const tarvell::test::TTestRecordedRequest& request, TTestRoute& route, std::string& key) {
            using tarvell::test::ENtlmMessage;
            const std::string given = request.GetHeader("Authorization");
            const ENtlmMessage kind = tarvell::test::NtlmMessageKind(given);
            if (kind == ENtlmMessage::Authenticate && tarvell::test::NtlmAnswerMatches(given, c.user, c.password)) {
                route = TTestRoute::Text("behind the login");
            } else {
                route = TTestRoute::Status(401, "login first");
                route.headers = {{"WWW-Authenticate", kind == ENtlmMessage::Negotiate ? tarvell::test::NtlmChallenge() : "NTLM"}};
            }
            key = "ntlm";
            return true;
        });
        TFetchPlan plan = Plain();
        const std::wstring user = tarvell::platform::DecodeUtf8(c.user);
        const std::wstring password = tarvell::platform::DecodeUtf8(c.typed);
        plan.onRequest = [&](HINTERNET q) {
            ASSERT_TRUE(SetCredentials(q, kAuthTargetServer, kAuthSchemeNtlm, user, password));
        };
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.status == 200 ? "behind the login" : "login first");
        const auto requests = origin_.GetRequests();
        EXPECT_EQ(requests.size(), c.requests);
        if (c.requests == 1) {
            ASSERT_FALSE(requests.empty());
            EXPECT_FALSE(requests.front().HasHeader("Authorization"));
        }
    }
}

// QueryAuthSchemes reads a challenge's schemes as curl does: every header
// line, several schemes on one line, unknown ones passed over.
TEST_F(HttpChallengeTest, AuthSchemesAreReadAsCurlReadsThem)
{
    struct TCase {
        std::vector<std::string> lines;
        std::uint32_t all;    // 0: none known, 12150
        std::uint32_t first;
    };
    const TCase cases[] = {
        {{"Negotiate, Basic realm=\"v\""}, kAuthSchemeNegotiate | kAuthSchemeBasic, kAuthSchemeNegotiate},
        {{"Frobnicate x, Digest realm=\"v\", nonce=\"n\""}, kAuthSchemeDigest, kAuthSchemeDigest},
        {{"Basic realm=\"v\""}, kAuthSchemeBasic, kAuthSchemeBasic},
        {{"Frobnicate x", "NTLM"}, kAuthSchemeNtlm, kAuthSchemeNtlm},
        {{"Passport1.4 da-status=x", "negotiate"}, kAuthSchemePassport | kAuthSchemeNegotiate, kAuthSchemePassport},
        {{"NegotiateX, basic"}, kAuthSchemeBasic, kAuthSchemeBasic},
        {{"Basic realm=\"a, Digest\", NTLM"}, kAuthSchemeBasic | kAuthSchemeNtlm, kAuthSchemeBasic},
        {{"Frobnicate realm=\"x\""}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        TTestRoute route = TTestRoute::Status(401, "login first");
        for (const auto& line : c.lines)
            route.headers.emplace_back("WWW-Authenticate", line);
        origin_.SetRoute("/file", route);
        HINTERNET s = Open(L"t", kAccessTypeNoProxy, L"");
        HINTERNET cn = Connect(s, L"127.0.0.1", origin_.GetPort());
        HINTERNET q = OpenRequest(cn, L"GET", L"/file");
        ASSERT_TRUE(q);
        ASSERT_TRUE(SendRequest(q));
        ASSERT_TRUE(ReceiveResponse(q));
        std::uint32_t all = 0, first = 0, target = 99;
        EXPECT_EQ(QueryAuthSchemes(q, &all, &first, &target), c.all != 0);
        if (c.all != 0) {
            EXPECT_EQ(all, c.all);
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(target, kAuthTargetServer);
        } else {
            EXPECT_EQ(GetLastError(), kErrHeaderNotFound);
        }
        CloseHandle(q);
        CloseHandle(cn);
        CloseHandle(s);
    }
}

} // namespace
} // namespace tarvell::platform::http::testing
