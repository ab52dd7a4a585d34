// Proxies: none (whatever the environment says), the environment's, and a
// named one with its login, for http (absolute-form) and https (CONNECT).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "platform/http/system_proxy.h"
#include "platform/text/utf8.h"
#include "tests/platform/http/http_test_util.h"
#include "tests/support/challenges.h"
#include "tests/support/test_certificate.h"

namespace tarvell::platform::http::testing {
namespace {

using tarvell::platform::DecodeUtf8;
using tarvell::test::CTestServer;
using tarvell::test::TTestCertificate;
using tarvell::test::TTestRoute;
using tarvell::test::TTestServerOptions;

// Sets an environment variable for the scope of a test and puts it back.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~CScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class HttpProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(origin_.Start());
        origin_.SetRoute("/file", TTestRoute::Text("from origin"));
        TTestServerOptions options;
        options.proxy = true;
        proxy_ = std::make_unique<CTestServer>(options);
        ASSERT_TRUE(proxy_->Start());
        proxy_->SetRoute("/file", TTestRoute::Text("from proxy"));
    }

    TFetchPlan Spec(std::uint32_t access)
    {
        TFetchPlan plan;
        plan.port = origin_.GetPort();
        plan.object = L"/file";
        plan.accessType = access;
        if (access == kAccessTypeNamedProxy)
            plan.proxy = Wide(proxy_->GetAuthority());
        return plan;
    }

    // A started proxy that asks for this login; null when it cannot start.
    static std::unique_ptr<CTestServer> Guarded(const char* user, const char* password, bool digest = false)
    {
        TTestServerOptions options;
        options.proxyDigest = digest;
        return Guarded(user, password, options);
    }
    // The same, with the other options (scheme, further challenges) given.
    static std::unique_ptr<CTestServer> Guarded(const char* user, const char* password, TTestServerOptions options)
    {
        options.proxyUser = user;
        options.proxyPassword = password;
        return tarvell::test::StartedProxy(std::move(options));
    }

    CTestServer origin_;
    std::unique_ptr<CTestServer> proxy_;
};

TEST_F(HttpProxyTest, NoProxyIgnoresTheEnvironment)
{
    const std::string url = "http://" + proxy_->GetAuthority();
    CScopedEnv a("http_proxy", url), b("https_proxy", url), c("HTTPS_PROXY", url), d("ALL_PROXY", url),
        e("all_proxy", url), f("no_proxy", "");
    const TFetchResult r = Fetch(Spec(kAccessTypeNoProxy));
    EXPECT_EQ(r.body, "from origin");
    EXPECT_EQ(proxy_->GetRequestCount(), 0u);
    ASSERT_EQ(origin_.GetRequestCount(), 1u);
    EXPECT_FALSE(origin_.GetRequests()[0].proxied);
}

TEST_F(HttpProxyTest, DefaultProxyComesFromTheEnvironment)
{
    const std::string url = "http://" + proxy_->GetAuthority();
    {
        CScopedEnv a("http_proxy", url), b("no_proxy", "");
        EXPECT_EQ(Fetch(Spec(kAccessTypeDefaultProxy)).body, "from proxy");
        ASSERT_EQ(proxy_->GetRequestCount(), 1u);
        EXPECT_TRUE(proxy_->GetRequests()[0].proxied);
    }
    {
        CScopedEnv a("http_proxy", url), b("no_proxy", "127.0.0.1");
        EXPECT_EQ(Fetch(Spec(kAccessTypeDefaultProxy)).body, "from origin");
    }
    {
        CScopedEnv a("http_proxy", ""), b("no_proxy", "");
        EXPECT_EQ(Fetch(Spec(kAccessTypeDefaultProxy)).body, "from origin");
    }
    EXPECT_EQ(proxy_->GetRequestCount(), 1u);
}

// A named proxy serves every address, loopback included, and no_proxy in
// the environment does not bypass it.
TEST_F(HttpProxyTest, NamedProxyServesEveryAddress)
{
    CScopedEnv a("no_proxy", "*");
    const TFetchResult r = Fetch(Spec(kAccessTypeNamedProxy));
    EXPECT_EQ(r.body, "from proxy");
    ASSERT_EQ(proxy_->GetRequestCount(), 1u);
    const auto q = proxy_->GetRequests()[0];
    EXPECT_EQ(q.target, origin_.GetBaseUrl() + "/file");
    EXPECT_FALSE(q.HasHeader("Proxy-Authorization"));
    EXPECT_EQ(origin_.GetRequestCount(), 0u);
}

// The proxy's 407 challenge: without a login or with a wrong one the 407
// is the response; with the right one the request passes.
TEST_F(HttpProxyTest, ProxyLoginThroughTheChallenge)
{
    auto guardedProxy = Guarded("clip", "s3cret:pw");
    ASSERT_TRUE(guardedProxy);
    CTestServer& guarded = *guardedProxy;
    guarded.SetRoute("/file", TTestRoute::Text("through"));

    struct TCase {
        const char* name;
        const wchar_t* user;
        const wchar_t* password;
        std::uint32_t status;
        std::uint32_t scheme;
    };
    const TCase cases[] = {
        {"no login", nullptr, nullptr, 407, kAuthSchemeBasic},
        {"wrong password", L"clip", L"nope", 407, kAuthSchemeBasic},
        {"right login", L"clip", L"s3cret:pw", 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t supported = 0, first = 0, target = 99;
        HINTERNET s = Open(L"t", kAccessTypeNamedProxy, Wide(guarded.GetAuthority()));
        HINTERNET cn = Connect(s, L"127.0.0.1", origin_.GetPort());
        HINTERNET q = OpenRequest(cn, L"GET", L"/file");
        ASSERT_TRUE(q);
        if (c.user) {
            ASSERT_TRUE(SetOption(q, kOptionProxyUsername, c.user));
            ASSERT_TRUE(SetOption(q, kOptionProxyPassword, c.password));
        }
        ASSERT_TRUE(SendRequest(q));
        ASSERT_TRUE(ReceiveResponse(q));
        std::uint32_t status = 0, len = sizeof status;
        ASSERT_TRUE(QueryHeaders(q, kQueryStatusCode | kQueryFlagNumber, nullptr, &status, &len, nullptr));
        EXPECT_EQ(status, c.status);
        if (c.scheme) {
            ASSERT_TRUE(QueryAuthSchemes(q, &supported, &first, &target));
            EXPECT_EQ(first, c.scheme);
            EXPECT_EQ(target, kAuthTargetProxy);
        }
        CloseHandle(q);
        CloseHandle(cn);
        CloseHandle(s);
    }
    // A challenged request answered with SetCredentials and sent again.
    HINTERNET s = Open(L"t", kAccessTypeNamedProxy, Wide(guarded.GetAuthority()));
    HINTERNET cn = Connect(s, L"127.0.0.1", origin_.GetPort());
    HINTERNET q = OpenRequest(cn, L"GET", L"/file");
    ASSERT_TRUE(SendRequest(q));
    ASSERT_TRUE(ReceiveResponse(q));
    std::uint32_t supported = 0, first = 0, target = 0;
    ASSERT_TRUE(QueryAuthSchemes(q, &supported, &first, &target));
    ASSERT_TRUE(SetCredentials(q, target, first, L"clip", L"s3cret:pw"));
    ASSERT_TRUE(SendRequest(q));
    ASSERT_TRUE(ReceiveResponse(q));
    std::uint32_t status = 0, len = sizeof status;
    ASSERT_TRUE(QueryHeaders(q, kQueryStatusCode | kQueryFlagNumber, nullptr, &status, &len, nullptr));
    EXPECT_EQ(status, 200u);
    CloseHandle(q);
    CloseHandle(cn);
    CloseHandle(s);

    const auto reqs = guarded.GetRequests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().GetHeader("Proxy-Authorization"), "Basic Y2xpcDpzM2NyZXQ6cHc=");
}

// A TLS origin with a throwaway certificate, and proxies guarded by a login.
class HttpsProxyTest : public HttpProxyTest {
protected:
    void SetUp() override
    {
        HttpProxyTest::SetUp();
        ASSERT_TRUE(tarvell::test::MakeTestCertificate(dir_.Path(), cert));
        TTestServerOptions options;
        options.tls = true;
        options.tlsCertFile = cert.certFile;
        options.tlsKeyFile = cert.keyFile;
        secure_ = std::make_unique<CTestServer>(options);
        secure_->SetRoute("/file", TTestRoute::Text("secure origin"));
        ASSERT_TRUE(secure_->Start());
    }

    // A request of "/file" from the plain or the TLS origin through the
    // guarded proxy, with this password and user name.
    TFetchPlan ThroughGuarded(const CTestServer& guarded, bool https, const wchar_t* password,
                              const wchar_t* user = L"clip")
    {
        TFetchPlan plan = Spec(kAccessTypeNamedProxy);
        plan.proxy = Wide(guarded.GetAuthority());
        plan.port = https ? secure_->GetPort() : origin_.GetPort();
        plan.secure = https;
        plan.session = TSessionOptions();
        plan.session->caFile = cert.certFile;
        plan.onRequest = [password, user](HINTERNET q) {
            ASSERT_TRUE(SetOption(q, kOptionProxyUsername, user));
            ASSERT_TRUE(SetOption(q, kOptionProxyPassword, password));
        };
        return plan;
    }

    // Fetches "/file" through the guarded proxy: the origin's answer after
    // `requests` requests when the login passes, else the 407. Returns what
    // the proxy saw.
    std::vector<tarvell::test::TTestRecordedRequest> ExpectThroughGuarded(CTestServer& guarded, bool https,
                                                                          const wchar_t* password, const wchar_t* user,
                                                                          bool passes, std::size_t requests)
    {
        guarded.ClearRequests();
        const TFetchResult r = Fetch(ThroughGuarded(guarded, https, password, user));
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.status, passes ? 200u : 407u);
        if (passes) {
            EXPECT_EQ(r.body, https ? "secure origin" : "through");
            EXPECT_EQ(guarded.GetRequestCount(), requests);
        }
        auto seen = guarded.GetRequests();
        EXPECT_FALSE(seen.empty());
        return seen;
    }

    CTempFolder dir_{"proxy_tls"};
    TTestCertificate cert;
    std::unique_ptr<CTestServer> secure_;
};

// https through a named proxy goes through a CONNECT tunnel; the proxy sees
// only the CONNECT (with the login), the origin sees the request.
TEST_F(HttpsProxyTest, HttpsThroughTheProxyTunnels)
{
    auto guardedProxy = Guarded("u", "p", false);
    ASSERT_TRUE(guardedProxy);
    CTestServer& guarded = *guardedProxy;
    CTestServer& secure = *secure_;

    for (bool login : {false, true}) {
        SCOPED_TRACE(login ? "with login" : "without login");
        TFetchPlan plan;
        plan.port = secure.GetPort();
        plan.object = L"/file";
        plan.secure = true;
        plan.accessType = kAccessTypeNamedProxy;
        plan.proxy = Wide(guarded.GetAuthority());
        plan.session = TSessionOptions();
        plan.session->caFile = cert.certFile;
        plan.onRequest = [&](HINTERNET q) {
            if (login) {
                ASSERT_TRUE(SetOption(q, kOptionProxyUsername, L"u"));
                ASSERT_TRUE(SetOption(q, kOptionProxyPassword, L"p"));
            }
        };
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.status, login ? 200u : 407u);
        EXPECT_EQ(r.body, login ? "secure origin" : "");
    }
    // With a login the layer answers the proxy's challenge: the last CONNECT
    // carries it.
    const auto viaProxy = guarded.GetRequests();
    ASSERT_GE(viaProxy.size(), 2u);
    EXPECT_EQ(viaProxy.back().method, "CONNECT");
    EXPECT_EQ(viaProxy.back().target, secure.GetAuthority());
    EXPECT_EQ(viaProxy.back().GetHeader("Proxy-Authorization"), "Basic dTpw");
    ASSERT_EQ(secure.GetRequestCount(), 1u);
    EXPECT_EQ(secure.GetRequests()[0].path, "/file");
    EXPECT_FALSE(secure.GetRequests()[0].HasHeader("Proxy-Authorization"));
}

// A typed login goes to the strongest scheme the proxy offers that uses it,
// never to Negotiate, whose credentials are the machine's: for http and for
// https (CONNECT). A wrong password gets the 407.
TEST_F(HttpsProxyTest, LoginGoesByASchemeThatUsesIt)
{
    struct TCase {
        const char* name;
        std::vector<std::string> others;  // offered before the proxy's own scheme
        bool digest;
        bool ntlm;
        const char* used;
        std::size_t requests;  // per request with the right login
    };
    const TCase cases[] = {
        {"Negotiate and Basic", {"Negotiate"}, false, false, "Basic ", 2},
        {"Negotiate, NTLM and Basic", {"Negotiate", "Basic realm=\"p\""}, false, true, "NTLM ", 3},
        {"Negotiate, Basic and Digest", {"Negotiate", "Basic realm=\"p\""}, true, false, "Digest ", 2},
    };
    for (const auto& c : cases) {
        TTestServerOptions options;
        options.proxyOtherChallenges = c.others;
        options.proxyDigest = c.digest;
        options.proxyNtlm = c.ntlm;
        auto guarded = Guarded("clip", "s3cret", options);
        ASSERT_TRUE(guarded);
        guarded->SetRoute("/file", TTestRoute::Text("through"));
        for (const bool https : {false, true}) {
            for (const wchar_t* password : {L"s3cret", L"wrong"}) {
                const bool right = std::wstring(password) == L"s3cret";
                SCOPED_TRACE(std::string(c.name) + (https ? ", https" : ", http") + (right ? ", right" : ", wrong"));
                const auto requests = ExpectThroughGuarded(*guarded, https, password, L"clip", right, c.requests);
                ASSERT_FALSE(requests.empty());
                EXPECT_EQ(requests.back().GetHeader("Proxy-Authorization").rfind(c.used, 0), 0u)
                    << requests.back().GetHeader("Proxy-Authorization");
                for (const auto& q : requests)
                    EXPECT_EQ(q.GetHeader("Proxy-Authorization").rfind("Negotiate", 0), std::string::npos);
            }
        }
    }
}

// A proxy that offers Negotiate alone gets a round of curl's Negotiate, with
// whatever ticket the machine holds; without one its 407 is the answer, for
// http and for https (CONNECT). Schemes are read as curl reads them, several
// on one line too.
TEST_F(HttpProxyTest, NegotiateAloneIsTheAnswerWithoutATicket)
{
    struct TCase {
        const char* offered;
        bool alone;
    };
    const TCase cases[] = {
        {"Negotiate", true},
        {"Frobnicate realm=\"x\", Negotiate", true},
        {"negotiate", true},
        {"Negotiate, Basic realm=\"p\"", false},
        {"NegotiateX, Basic realm=\"p\"", false},
    };
    for (const auto& c : cases) {
        for (const bool https : {false, true}) {
            if (https && !c.alone)
                continue; // the tunnel's raw 407 would refuse the login too
            SCOPED_TRACE(std::string(c.offered) + (https ? ", https" : ", http"));
            proxy_->ClearRequests();
            const std::string challenge = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " +
                                          std::string(c.offered) + "\r\nContent-Length: 6\r\n\r\nrefuse";
            proxy_->SetHandler(tarvell::test::ChallengeThenAnswer("Proxy-Authorization", challenge, false,
                                                                  TTestRoute::Text("through")));
            TTestRoute raw;
            raw.rawAnswer = challenge;
            raw.rawKeepsConnection = true;
            proxy_->SetRoute(origin_.GetAuthority(), raw);
            TFetchPlan plan = Spec(kAccessTypeNamedProxy);
            plan.secure = https;
            plan.onRequest = [](HINTERNET q) {
                ASSERT_TRUE(SetOption(q, kOptionProxyUsername, L"clip"));
                ASSERT_TRUE(SetOption(q, kOptionProxyPassword, L"s3cret"));
            };
            const TFetchResult r = Fetch(plan);
            EXPECT_EQ(r.failedStep, "");
            EXPECT_EQ(r.status, c.alone ? 407u : 200u);
            EXPECT_EQ(r.body, c.alone ? (https ? "" : "refuse") : "through");
            const auto requests = proxy_->GetRequests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));
            if (c.alone) {
                EXPECT_FALSE(requests[1].HasHeader("Proxy-Authorization"));
            } else {
                EXPECT_EQ(requests[1].GetHeader("Proxy-Authorization").rfind("Basic ", 0), 0u);
            }
        }
    }
}

// A body cannot be sent twice: with a login and a body the layer logs in
// with the first request instead of waiting for the challenge.
TEST_F(HttpProxyTest, RequestWithABodyLogsInAtOnce)
{
    auto guardedProxy = Guarded("clip", "pw");
    ASSERT_TRUE(guardedProxy);
    CTestServer& guarded = *guardedProxy;
    guarded.SetRoute("/post", TTestRoute::Text("posted"));
    TFetchPlan plan = Spec(kAccessTypeNamedProxy);
    plan.proxy = Wide(guarded.GetAuthority());
    plan.object = L"/post";
    plan.verb = L"POST";
    plan.body = "payload";
    plan.onRequest = [](HINTERNET q) {
        ASSERT_TRUE(SetOption(q, kOptionProxyUsername, L"clip"));
        ASSERT_TRUE(SetOption(q, kOptionProxyPassword, L"pw"));
    };
    const TFetchResult r = Fetch(plan);
    EXPECT_EQ(r.body, "posted");
    const auto requests = guarded.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "payload");
    EXPECT_TRUE(requests[0].HasHeader("Proxy-Authorization"));
}

// A proxy that will not open an https tunnel (forbidden, bad gateway) is a
// proxy failure that no retry mends, not a dropped connection; its answer
// stays readable.
TEST_F(HttpProxyTest, RefusedTunnelIsAProxyFailure)
{
    for (int status : {403, 502}) {
        SCOPED_TRACE(status);
        proxy_->SetRoute(origin_.GetAuthority(), TTestRoute::Status(status));
        TFetchPlan plan = Spec(kAccessTypeNamedProxy);
        plan.secure = true;
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, "send");
        EXPECT_EQ(r.error, kErrLoginFailure);
        EXPECT_EQ(r.status, static_cast<std::uint32_t>(status));
        EXPECT_EQ(origin_.GetRequestCount(), 0u);
    }
}

// A proxy's answer to CONNECT that is too large, or has a line that curl's
// header store refuses, is refused as a server's head would be: 12152, for
// good. One cut short is a dropped connection, worth another try.
TEST_F(HttpProxyTest, BrokenTunnelAnswerIsARefusedHead)
{
    std::string manyLines;
    for (int i = 0; i < 400; ++i)
        manyLines += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
    struct TCase {
        const char* name;
        std::string answer;
        bool refused;
    };
    const TCase cases[] = {
        {"a header line of 1 MiB", "HTTP/1.1 200 Connection established\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", true},
        {"a head over the limit", "HTTP/1.1 200 Connection established\r\n" + manyLines + "\r\n", true},
        {"a status line of 1 MiB", "HTTP/1.1 200 " + std::string(1 << 20, 'a') + "\r\n\r\n", true},
        {"a folded first line", "HTTP/1.1 200 Connection established\r\n X-Fold: a\r\n\r\n", true},
        {"a line without a colon", "HTTP/1.1 200 Connection established\r\nno colon here\r\n\r\n", true},
        {"a refusal with a line without a colon",
         "HTTP/1.1 403 Forbidden\r\nno colon here\r\nContent-Length: 0\r\n\r\n", true},
        {"cut before the head ends", "HTTP/1.1 200 Connection established\r\nX-Cut: a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestRoute raw;
        raw.rawAnswer = c.answer;
        proxy_->SetRoute(origin_.GetAuthority(), raw);
        TFetchPlan plan = Spec(kAccessTypeNamedProxy);
        plan.secure = true;
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, "send");
        EXPECT_EQ(r.headRefused, c.refused);
        EXPECT_EQ(r.error == kErrInvalidServerResponse, c.refused) << r.error;
    }
    EXPECT_EQ(origin_.GetRequestCount(), 0u);
}

// A proxy that asks for Digest: the layer answers it with the login given
// as options, for http (absolute-form) and for https (CONNECT). Without the
// right login the 407 is the response, with its challenge readable.
TEST_F(HttpsProxyTest, DigestProxyLogin)
{
    auto guardedProxy = Guarded("clip", "s3cret", true);
    ASSERT_TRUE(guardedProxy);
    CTestServer& guarded = *guardedProxy;
    guarded.SetRoute("/file", TTestRoute::Text("through"));

    for (bool https : {false, true}) {
        for (const wchar_t* password : {L"s3cret", L"wrong"}) {
            const bool right = std::wstring(password) == L"s3cret";
            SCOPED_TRACE(std::string(https ? "https" : "http") + (right ? ", right login" : ", wrong login"));
            const TFetchResult r = Fetch(ThroughGuarded(guarded, https, password));
            EXPECT_EQ(r.failedStep, "");
            EXPECT_EQ(r.status, right ? 200u : 407u);
            EXPECT_EQ(r.body, right ? (https ? "secure origin" : "through") : (https ? "" : "Proxy login required"));
            if (!right) {
                EXPECT_NE(r.rawHeaders.find(L"Proxy-Authenticate: Digest realm="), std::wstring::npos);
            }
        }
    }
}

// Without a login an https tunnel's 407 keeps its challenge readable, as
// for http.
TEST_F(HttpProxyTest, TunnelChallengeIsReadable)
{
    auto guarded = Guarded("u", "p");
    ASSERT_TRUE(guarded);
    TFetchPlan plan = Spec(kAccessTypeNamedProxy);
    plan.proxy = Wide(guarded->GetAuthority());
    plan.secure = true;
    plan.headersOnly = true;
    std::wstring challenge;
    std::uint32_t supported = 0, first = 0, target = 0;
    bool schemes = false;
    plan.onRequest = [&](HINTERNET q) {
        ASSERT_TRUE(SendRequest(q));
        ASSERT_TRUE(ReceiveResponse(q));
        challenge = QueryText(q, kQueryProxyAuthenticate);
        schemes = QueryAuthSchemes(q, &supported, &first, &target);
    };
    Fetch(plan);
    EXPECT_EQ(challenge, L"Basic realm=\"clipvane-test\"");
    ASSERT_TRUE(schemes);
    EXPECT_EQ(first, kAuthSchemeBasic);
    EXPECT_EQ(target, kAuthTargetProxy);
}

// The environment's proxy for an address: by its scheme, all_proxy as the
// fallback, the kind its value names, and nothing for a value that cannot
// be used.
TEST(EnvironmentProxy, ChoiceByAddress)
{
    struct TCase {
        const char* name;
        const char* url;
        std::map<std::string, std::string> env;
        const char* proxy;
        const char* rejected;
    };
    const TCase cases[] = {
        {"https takes https_proxy", "https://h/x", {{"https_proxy", "http://a:1"}, {"http_proxy", "http://b:2"}}, "http://a:1", ""},
        {"http takes http_proxy", "http://h/x", {{"https_proxy", "http://a:1"}, {"http_proxy", "http://b:2"}}, "http://b:2", ""},
        {"upper-case https", "https://h/", {{"HTTPS_PROXY", "c:3"}}, "http://c:3", ""},
        {"upper-case HTTP_PROXY is left alone", "http://h/", {{"HTTP_PROXY", "c:3"}}, "", ""},
        {"all_proxy for http", "http://h/", {{"all_proxy", "http://d:4"}}, "http://d:4", ""},
        {"ALL_PROXY for https", "https://h/", {{"ALL_PROXY", "socks4://e:9"}}, "socks4://e:9", ""},
        {"the scheme's own first", "http://h/", {{"all_proxy", "http://d:4"}, {"http_proxy", "http://b:2"}}, "http://b:2", ""},
        {"socks5h", "http://h/", {{"http_proxy", "socks5h://f:1080/"}}, "socks5h://f:1080", ""},
        {"socks5 with a login", "https://h/", {{"https_proxy", "SOCKS5://u:p@f:1080"}}, "socks5://f:1080", ""},
        {"socks4a", "http://h/", {{"http_proxy", "socks4a://g"}}, "socks4a://g", ""},
        {"IPv6 proxy", "http://h/", {{"http_proxy", "[::1]:8080"}}, "http://[::1]:8080", ""},
        {"port 0", "http://h/", {{"http_proxy", "http://g:0"}}, "", "http_proxy"},
        {"port over 65535", "http://h/", {{"http_proxy", "http://g:65536"}}, "", "http_proxy"},
        {"port not a number", "https://h/", {{"https_proxy", "g:8o"}}, "", "https_proxy"},
        {"empty port", "http://h/", {{"all_proxy", "g:"}}, "", "all_proxy"},
        {"unknown kind", "http://h/", {{"http_proxy", "ftp://g:21"}}, "", "http_proxy"},
        {"a line break in the login", "https://h/", {{"https_proxy", "http://a%0d%0a:p@g:1"}}, "", "https_proxy"},
        {"no host", "http://h/", {{"http_proxy", "http://:8080"}}, "", "http_proxy"},
        {"a control character as the host", "http://h/", {{"http_proxy", "\x01:8080"}}, "", "http_proxy"},
        {"DEL in the host", "https://h/", {{"all_proxy", "http://g\x7f:1"}}, "", "all_proxy"},
        {"a control character encoded in the host", "http://h/", {{"http_proxy", "http://127.0.0.1%0b:8080"}}, "",
         "http_proxy"},
        {"none", "http://h/", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = detail::ChooseEnvironmentProxy(c.url, [&](const char* name) {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        });
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.rejected, c.rejected);
    }
    const auto bypass = detail::ChooseEnvironmentProxy("http://h/", [](const char* name) {
        return std::string(name) == "http_proxy" ? "b:2" : std::string(name) == "NO_PROXY" ? "h,k" : "";
    });
    EXPECT_EQ(bypass.noProxy, "h,k");
}

// A login goes with the value it was written in, decoded, and never with a
// proxy chosen from another variable.
TEST(EnvironmentProxy, LoginOfTheValueChosen)
{
    const std::map<std::string, std::string> env = {{"http_proxy", "http://al%40ce:s3%3Acret@a:1"},
                                                    {"all_proxy", "socks5h://b:2"}};
    const auto getEnv = [&](const char* name) {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
    const auto plain = detail::ChooseEnvironmentProxy("http://h/", getEnv);
    EXPECT_EQ(plain.proxy, "http://a:1");
    EXPECT_EQ(plain.user, "al@ce");
    EXPECT_EQ(plain.password, "s3:cret");
    const auto secure = detail::ChooseEnvironmentProxy("https://h/", getEnv);
    EXPECT_EQ(secure.proxy, "socks5h://b:2");
    EXPECT_EQ(secure.user, "");
    EXPECT_EQ(secure.password, "");
}

// Every variable the layer reads, in its order, unset ones too, values
// trimmed; and a value split as the layer reads it, with where its login
// stands so it can be masked.
TEST(EnvironmentProxy, VariablesAndValues)
{
    const auto variables = detail::ReadProxyVariables([](const char* name) {
        return std::string(name) == "HTTPS_PROXY" ? " s:1 " : std::string(name) == "HTTP_PROXY" ? "x:1" : "";
    });
    std::string names;
    for (const auto& v : variables)
        names += std::string(names.empty() ? "" : " ") + v.name + (v.value.empty() ? "" : "=" + v.value);
    EXPECT_EQ(names, "http_proxy https_proxy HTTPS_PROXY=s:1 all_proxy ALL_PROXY no_proxy NO_PROXY");
    ASSERT_EQ(variables.size(), 7u);
    EXPECT_EQ(variables[0].use, EProxyVariableUse::Http);
    EXPECT_EQ(variables[2].use, EProxyVariableUse::Https);
    EXPECT_EQ(variables[4].use, EProxyVariableUse::Any);
    EXPECT_EQ(variables[6].use, EProxyVariableUse::Bypass);

    struct TCase {
        const char* value;
        const char* kind;
        const char* hostPort;
        const char* user;
        std::string password;
        const char* login;  // the text at the login's place
        bool usable;
    };
    const TCase cases[] = {
        {"http://alice:s3cret@h:8080/", "http", "h:8080", "alice", "s3cret", "alice:s3cret", true},
        {" SOCKS5h://u%40x:p%3Aw@[::1]:1080 ", "socks5h", "[::1]:1080", "u@x", "p:w", "u%40x:p%3Aw", true},
        {"u@h", "http", "h", "u", "", "u", true},
        {"h", "http", "h", "", "", "", true},
        {"http://h/a@b", "http", "h", "", "", "", true},
        {"ftp://u:p@h:21", "ftp", "h:21", "u", "p", "u:p", false},
        {"h:0", "http", "h:0", "", "", "", false},
        {"u:p@", "http", "", "u", "p", "u:p", false},
        // A host that is missing or holds a control character cannot be
        // looked up: the value is no proxy, as with a bad port.
        {"http://:8080", "http", ":8080", "", "", "", false},
        {"http://u:p@:8080/", "http", ":8080", "u", "p", "u:p", false},
        {"[]:8080", "http", "[]:8080", "", "", "", false},
        {"http://\x01:8080", "http", "\x01:8080", "", "", "", false},
        {"http://\x7f", "http", "\x7f", "", "", "", false},
        {"socks5h://pro\x0bxy:1080", "socks5h", "pro\x0bxy:1080", "", "", "", false},
        {"http://[::1\x1b]:8080", "http", "[::1\x1b]:8080", "", "", "", false},
        // The host as curl decodes it is held to the same rule.
        {"http://127.0.0.1%0b:8080", "http", "127.0.0.1%0b:8080", "", "", "", false},
        {"http://pro%7Fxy:1", "http", "pro%7Fxy:1", "", "", "", false},
        {"http://pro%20xy:1", "http", "pro%20xy:1", "", "", "", false},
        {"http://[fe80::1%25eth0]:1", "http", "[fe80::1%25eth0]:1", "", "", "", true},
        {"http://pro%78y:1", "http", "pro%78y:1", "", "", "", true},
        // A decoded login with a control character is no login to send.
        {"http://a%0d%0aX-Injected:%20yes:pw@h:1", "http", "h:1", "a\r\nX-Injected", " yes:pw",
         "a%0d%0aX-Injected:%20yes:pw", false},
        {"http://a:p%00w@h:1", "http", "h:1", "a", std::string("p\0w", 3), "a:p%00w", false},
        {"http://a%1f:pw@h:1", "http", "h:1", "a\x1f", "pw", "a%1f:pw", false},
        {"http://a:pw%7f@h:1", "http", "h:1", "a", "pw\x7f", "a:pw%7f", false},
        {"http://a\x01:pw@h:1", "http", "h:1", "a\x01", "pw", "a\x01:pw", false},
        // A blank and letters beyond ASCII are a login like any other.
        {"http://a%20b:p%C3%A9@h:1", "http", "h:1", "a b", "p\xC3\xA9", "a%20b:p%C3%A9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const TProxyValue v = SplitProxyValue(c.value);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.hostPort, c.hostPort);
        EXPECT_EQ(v.user, c.user);
        EXPECT_EQ(v.password, c.password);
        EXPECT_EQ(std::string(c.value).substr(v.loginOffset, v.loginLength), c.login);
        EXPECT_EQ(v.usable, c.usable);
    }
}

// A proxy value whose decoded login holds a control character is not used:
// a line break would reach the wire inside the Digest answer's user name
// and split the request head, a NUL would cut the password short. The
// request goes direct, and the warning names the variable once, however
// many requests and redirects read it, never the value.
TEST_F(HttpProxyTest, ControlCharacterInAProxyLoginNeverReachesTheWire)
{
    auto guardedProxy = Guarded("a", "s3cretpw", true);
    ASSERT_TRUE(guardedProxy);
    CTestServer& guarded = *guardedProxy;
    guarded.SetRoute("/file", TTestRoute::Text("from proxy"));
    origin_.SetRoute("/hop", TTestRoute::Redirect(origin_.GetBaseUrl() + "/file"));
    // A value new to the process on every run: each is reported once.
    static int run = 0;
    const std::string at = "@" + guarded.GetAuthority() + "/" + std::to_string(++run);
    for (const std::string& value : {"http://a%0d%0aX-Injected:%20yes:s3cretpw" + at, "http://a:s3cretpw%00x" + at,
                                     "http://a%0aX-Injected:%20yes:s3cretpw" + at}) {
        SCOPED_TRACE(value);
        CScopedEnv a("http_proxy", value), b("no_proxy", ""), c("all_proxy", "");
        origin_.ClearRequests();
        guarded.ClearRequests();
        ::testing::internal::CaptureStderr();
        TFetchPlan plan = Spec(kAccessTypeDefaultProxy);
        plan.object = L"/hop";
        EXPECT_EQ(Fetch(plan).body, "from origin");
        EXPECT_EQ(Fetch(plan).body, "from origin");
        const std::string warnings = ::testing::internal::GetCapturedStderr();
        // Every head as it came off the wire.
        for (const auto& q : guarded.GetRequests())
            EXPECT_EQ(q.head.find("X-Injected"), std::string::npos) << q.head;
        EXPECT_EQ(guarded.GetRequestCount(), 0u);
        EXPECT_EQ(origin_.GetRequestCount(), 4u);
        for (const auto& q : origin_.GetRequests()) {
            EXPECT_FALSE(q.proxied);
            EXPECT_EQ(q.head.find("X-Injected"), std::string::npos);
        }
        const std::size_t first = warnings.find("http_proxy");
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(warnings.find("http_proxy", first + 1), std::string::npos) << warnings;
        EXPECT_EQ(warnings.find("s3cret"), std::string::npos);
        EXPECT_EQ(warnings.find("Injected"), std::string::npos);
    }
}

// Whatever their source, a user name or password with a control character
// (below 0x20, or DEL) is refused where it is handed to the layer, as an
// option or with SetCredentials, for the proxy and the server alike: the
// Digest answer would quote it as it is.
TEST_F(HttpProxyTest, LoginWithAControlCharacterIsRefused)
{
    HINTERNET s = Open(L"t", kAccessTypeNamedProxy, Wide(proxy_->GetAuthority()));
    HINTERNET cn = Connect(s, L"127.0.0.1", origin_.GetPort());
    HINTERNET q = OpenRequest(cn, L"GET", L"/file");
    ASSERT_TRUE(q);
    const std::wstring bad[] = {L"a\r\nX-Injected: yes", L"a\rb", L"a\nb", std::wstring(L"p\0w", 3),
                                L"a\x0bX\x1b\x7f\x01", L"a\tb", L"a\x1f", L"\x7f"};
    for (const std::wstring& value : bad) {
        SCOPED_TRACE(Narrow(value));
        for (std::uint32_t option : {kOptionProxyUsername, kOptionProxyPassword, kOptionUsername, kOptionPassword}) {
            EXPECT_FALSE(SetOption(q, option, value)) << option;
            EXPECT_EQ(GetLastError(), kErrInvalidParameter) << option;
        }
        for (std::uint32_t target : {kAuthTargetProxy, kAuthTargetServer}) {
            EXPECT_FALSE(SetCredentials(q, target, kAuthSchemeDigest, value, L"pw")) << target;
            EXPECT_EQ(GetLastError(), kErrInvalidParameter) << target;
            EXPECT_FALSE(SetCredentials(q, target, kAuthSchemeBasic, L"u", value)) << target;
            EXPECT_EQ(GetLastError(), kErrInvalidParameter) << target;
        }
    }
    EXPECT_TRUE(SetOption(q, kOptionProxyUsername, L"a b\u00e9"));
    EXPECT_TRUE(SetOption(q, kOptionProxyPassword, L"p:w@"));
    EXPECT_TRUE(SetCredentials(q, kAuthTargetProxy, kAuthSchemeBasic, L"u", L"p w"));
    // Nothing refused was kept: the request logs in with the last login given.
    EXPECT_TRUE(SendRequest(q));
    EXPECT_TRUE(ReceiveResponse(q));
    const auto requests = proxy_->GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].GetHeader("Proxy-Authorization"), "Basic dTpwIHc=");
    CloseHandle(q);
    CloseHandle(cn);
    CloseHandle(s);
}

// Through the loopback: https goes to https_proxy, http to http_proxy,
// all_proxy serves when the scheme has none, a bad port means no proxy, and
// a redirect to https picks the https proxy.
TEST_F(HttpProxyTest, EnvironmentProxyPerAddress)
{
    TTestServerOptions options;
    options.proxy = true;
    CTestServer secureProxy(options);
    ASSERT_TRUE(secureProxy.Start());
    // The https proxy refuses every tunnel, so the test needs no TLS origin:
    // that it was asked is what counts.
    secureProxy.SetRoute(origin_.GetAuthority(), TTestRoute::Status(403));
    const std::string plainUrl = "http://" + proxy_->GetAuthority();
    const std::string secureUrl = "http://" + secureProxy.GetAuthority();
    CScopedEnv a("http_proxy", plainUrl), b("https_proxy", secureUrl), c("no_proxy", ""), d("all_proxy", "");

    EXPECT_EQ(Fetch(Spec(kAccessTypeDefaultProxy)).body, "from proxy");
    TFetchPlan https = Spec(kAccessTypeDefaultProxy);
    https.secure = true;
    EXPECT_EQ(Fetch(https).error, kErrLoginFailure);
    ASSERT_EQ(secureProxy.GetRequestCount(), 1u);
    EXPECT_EQ(secureProxy.GetRequests()[0].method, "CONNECT");

    // After a redirect from http to https the proxy is chosen again.
    proxy_->SetRoute("/up", TTestRoute::Redirect("https://" + origin_.GetAuthority() + "/file"));
    TFetchPlan up = Spec(kAccessTypeDefaultProxy);
    up.object = L"/up";
    const TFetchResult r = Fetch(up);
    EXPECT_EQ(r.error, kErrLoginFailure);
    EXPECT_EQ(secureProxy.GetRequestCount(), 2u);
    EXPECT_EQ(origin_.GetRequestCount(), 0u);

    {
        CScopedEnv e("http_proxy", ""), f("all_proxy", plainUrl);
        EXPECT_EQ(Fetch(Spec(kAccessTypeDefaultProxy)).body, "from proxy");
    }
    {
        CScopedEnv e("http_proxy", "http://" + proxy_->GetAuthority() + "0000");
        EXPECT_EQ(Fetch(Spec(kAccessTypeDefaultProxy)).body, "from origin");
    }
}

} // namespace
} // namespace tarvell::platform::http::testing

namespace tarvell::platform::http::testing {
namespace {

// Without a login of the caller's, each of the environment's proxies gets
// the login written in its own variable, and no other: an https address
// never takes the login of http_proxy, nor does a SOCKS proxy of all_proxy,
// nor the proxy of an https address an http one was redirected to.
TEST_F(HttpProxyTest, EnvironmentLoginStaysWithItsVariable)
{
    auto plainProxy = Guarded("alice", "s3cret");
    auto secureProxy = Guarded("bob", "pw:2");
    TTestServerOptions socksOptions;
    socksOptions.socks5 = true;
    CTestServer socks(socksOptions);
    ASSERT_TRUE(plainProxy && secureProxy && socks.Start());
    plainProxy->SetRoute("/file", TTestRoute::Text("through"));
    plainProxy->SetRoute("/up", TTestRoute::Redirect("https://origin.invalid:" + std::to_string(origin_.GetPort()) + "/file"));
    // A name that only a proxy could resolve. The tunnels are refused once
    // the login was checked (the SOCKS proxy opens none but to loopback):
    // who asked with which login is what counts.
    const std::string target = "origin.invalid:" + std::to_string(origin_.GetPort());
    secureProxy->SetRoute(target, TTestRoute::Status(502));
    const std::string alice = "http://alice:s3cret@" + plainProxy->GetAuthority();

    struct TCase {
        const char* name;
        std::string https;
        std::string all;
        bool secure;
        const wchar_t* object;
        CTestServer* via;
        const char* login;  // Proxy-Authorization, or SOCKS "user:password"; empty: none
    };
    const std::string secureNoLogin = "http://" + secureProxy->GetAuthority();
    const TCase cases[] = {
        {"http takes its own", "", "", false, L"/file", plainProxy.get(), "Basic YWxpY2U6czNjcmV0"},
        {"https without a login", secureNoLogin, "", true, L"/file", secureProxy.get(), ""},
        {"https with its own", "http://bob:pw%3A2@" + secureProxy->GetAuthority(), "", true, L"/file",
         secureProxy.get(), "Basic Ym9iOnB3OjI="},
        {"SOCKS without a login", "", "socks5h://" + socks.GetAuthority(), true, L"/file", &socks, ""},
        {"SOCKS with its own", "", "socks5h://carol:pw3@" + socks.GetAuthority(), true, L"/file", &socks,
         "carol:pw3"},
        {"https after a redirect from http", secureNoLogin, "", false, L"/up", secureProxy.get(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScopedEnv a("http_proxy", alice), b("https_proxy", c.https), d("HTTPS_PROXY", ""), e("all_proxy", c.all),
            f("ALL_PROXY", ""), g("no_proxy", "");
        c.via->ClearRequests();
        TFetchPlan plan = Spec(kAccessTypeDefaultProxy);
        plan.host = L"origin.invalid";
        plan.secure = c.secure;
        plan.object = c.object;
        Fetch(plan);
        const auto requests = c.via->GetRequests();
        ASSERT_FALSE(requests.empty());
        for (const auto& q : requests) {
            // Only the last request may carry a login: the first is asked
            // without one when the proxy's scheme is not known yet.
            EXPECT_EQ(q.GetProxyLogin(), &q == &requests.back() ? c.login : "");
        }
    }
    EXPECT_EQ(origin_.GetRequestCount(), 0u);
}

// A login beyond ASCII goes by NTLM only in a form whose answer is right:
// the password in Latin-1 when every character has one. Otherwise NTLM is
// left out while another offered scheme uses the login, and where NTLM
// alone would, the 407 is the response and no answer is sent. Basic and
// Digest keep UTF-8. For http and for https (CONNECT).
TEST_F(HttpsProxyTest, NtlmLoginBeyondAsciiIsRightOrNotSent)
{
    struct TCase {
        const char* name;
        std::vector<std::string> others;  // offered before the proxy's own scheme
        bool digest;
        bool basicToo;                    // Basic offered after NTLM, and taken
        const char* user;
        const char* password;
        const char* used;                 // the scheme of the last request; empty: none carried a login
        std::size_t requests;
    };
    const TCase cases[] = {
        {"NTLM and Basic, no Latin-1 form", {}, false, true, "uni", "p\xC3\xA4\xE2\x82\xAC", "Basic ", 2},
        {"Negotiate and NTLM, Latin-1", {"Negotiate"}, false, false, "lat", "p\xC3\xA4ss", "NTLM ", 3},
        {"NTLM and Basic, Latin-1", {}, false, true, "lat", "p\xC3\xA4ss", "NTLM ", 3},
        {"Digest and Basic, Latin-1", {}, true, true, "lat", "p\xC3\xA4ss", "Digest ", 2},
        {"NTLM and Basic, user beyond ASCII", {}, false, true, "\xC3\xBCn\xC3\xAF", "pass", "Basic ", 2},
        {"NTLM alone, no Latin-1 form", {}, false, false, "uni", "p\xC3\xA4\xE2\x82\xAC", "", 1},
        {"NTLM alone, user beyond ASCII", {"Negotiate"}, false, false, "\xC3\xBCn\xC3\xAF", "pass", "", 1},
    };
    for (const auto& c : cases) {
        TTestServerOptions options;
        options.proxyOtherChallenges = c.others;
        options.proxyDigest = c.digest;
        options.proxyNtlm = !c.digest;
        options.proxyBasicToo = c.basicToo;
        auto guarded = Guarded(c.user, c.password, options);
        ASSERT_TRUE(guarded);
        guarded->SetRoute("/file", TTestRoute::Text("through"));
        const std::wstring user = DecodeUtf8(c.user);
        for (const bool https : {false, true}) {
            for (const bool right : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (https ? ", https" : ", http") + (right ? ", right" : ", wrong"));
                const std::wstring password = DecodeUtf8(std::string(c.password) + (right ? "" : "x"));
                const auto requests = ExpectThroughGuarded(*guarded, https, password.c_str(), user.c_str(),
                                                           right && *c.used != '\0', c.requests);
                ASSERT_FALSE(requests.empty());
                if (*c.used == '\0') {
                    EXPECT_EQ(requests.size(), 1u);
                    for (const auto& q : requests)
                        EXPECT_FALSE(q.HasHeader("Proxy-Authorization")) << q.GetHeader("Proxy-Authorization");
                } else {
                    EXPECT_EQ(requests.back().GetHeader("Proxy-Authorization").rfind(c.used, 0), 0u)
                        << requests.back().GetHeader("Proxy-Authorization");
                }
            }
        }
    }
}

// A proxy that meets every Digest answer with a new stale challenge gets a
// bounded number of them; then its 407 is the response, with no failure,
// for http and for https (CONNECT).
TEST_F(HttpsProxyTest, LoginRoundsEnd)
{
    TTestServerOptions options;
    options.proxyDigest = true;
    options.proxyStaleDigest = true;
    auto guarded = Guarded("clip", "s3cret", options);
    ASSERT_TRUE(guarded);
    guarded->SetRoute("/file", TTestRoute::Text("through"));
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        guarded->ClearRequests();
        const TFetchResult r = Fetch(ThroughGuarded(*guarded, https, L"s3cret"));
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.error, 0u);
        EXPECT_EQ(r.status, 407u);
        EXPECT_NE(r.rawHeaders.find(L"stale=true"), std::wstring::npos);
        // The first request, then one answer per round.
        EXPECT_EQ(guarded->GetRequestCount(), 5u);
    }
}

// A proxy that closes the connection after a whole 407, without saying so,
// gets the login on a new connection, for https (CONNECT) as for http; its
// 407 is the response when it refuses that one too.
TEST_F(HttpsProxyTest, ProxyThatClosesAfterItsChallengeGetsTheLogin)
{
    for (const bool digest : {false, true}) {
        TTestServerOptions options;
        options.proxyDigest = digest;
        options.proxyCloseAfterChallenge = true;
        auto guarded = Guarded("clip", "s3cret", options);
        ASSERT_TRUE(guarded);
        guarded->SetRoute("/file", TTestRoute::Text("through"));
        for (const bool https : {false, true}) {
            for (const wchar_t* password : {L"s3cret", L"wrong"}) {
                const bool right = std::wstring(password) == L"s3cret";
                SCOPED_TRACE(std::string(digest ? "Digest" : "Basic") + (https ? ", https" : ", http") +
                             (right ? ", right" : ", wrong"));
                guarded->ClearRequests();
                const TFetchResult r = Fetch(ThroughGuarded(*guarded, https, password));
                EXPECT_EQ(r.failedStep, "");
                EXPECT_EQ(r.status, right ? 200u : 407u);
                EXPECT_EQ(r.body, right ? (https ? "secure origin" : "through") : (https ? "" : "Proxy login required"));
                const auto requests = guarded->GetRequests();
                ASSERT_EQ(requests.size(), 2u);
                EXPECT_FALSE(requests.front().HasHeader("Proxy-Authorization"));
                EXPECT_EQ(requests.back().GetHeader("Proxy-Authorization").rfind(digest ? "Digest " : "Basic ", 0), 0u);
            }
        }
    }
}

// A proxy's answer to CONNECT, on a new connection that curl opens by itself
// after the request went out, belongs to the tunnel, never to the response.
// The proxy ends its tunnels here and serves them from its own routes.
TEST_F(HttpsProxyTest, NewTunnelsAnswerIsNeverTheResponse)
{
    TTestServerOptions options;
    options.tlsInTunnel = true;
    options.tlsCertFile = cert.certFile;
    options.tlsKeyFile = cert.keyFile;
    auto tunnelEnd = tarvell::test::StartedProxy(options);
    ASSERT_TRUE(tunnelEnd);
    TFetchPlan plan = Spec(kAccessTypeNamedProxy);
    plan.proxy = Wide(tunnelEnd->GetAuthority());
    plan.port = secure_->GetPort();
    plan.secure = true;
    plan.session = TSessionOptions();
    plan.session->caFile = cert.certFile;
    {
        SCOPED_TRACE("a kept connection that dies: curl asks again on a new tunnel");
        tunnelEnd->SetRoute("/file", TTestRoute::Redirect("/next"));
        TTestRoute next = TTestRoute::Status(404, "not here");
        next.rawAnswer = "";  // the request is read, the connection closed unanswered
        next.faultAttempts = 1;
        tunnelEnd->SetRoute("/next", next);
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.status, 404u);
        EXPECT_EQ(r.rawHeaders.rfind(L"HTTP/1.1 404", 0), 0u) << Narrow(r.rawHeaders);
        EXPECT_EQ(r.body, "not here");
        std::size_t connects = 0;
        for (const auto& q : tunnelEnd->GetRequests())
            connects += q.method == "CONNECT" ? 1 : 0;
        EXPECT_EQ(connects, 2u);
    }
    // A server's Digest challenge that closes its connection: curl answers
    // it on a new tunnel.
    const std::string challenge =
        std::string(tarvell::test::kDigestChallengeHead) + "Connection: close\r\nContent-Length: 11\r\n\r\nlogin first";
    plan.onRequest = [](HINTERNET q) { ASSERT_TRUE(SetCredentials(q, kAuthTargetServer, kAuthSchemeDigest, L"clip", L"pw")); };
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "Digest login on a new tunnel, taken" : "Digest login on a new tunnel, refused");
        tunnelEnd->ClearRequests();
        tunnelEnd->SetHandler([&](const tarvell::test::TTestRecordedRequest& request, TTestRoute& route, std::string& key) {
            if (right && request.HasHeader("Authorization")) {
                route = TTestRoute::Text("behind the login");
                key = "answer";
                return true;
            }
            route = TTestRoute();
            route.rawAnswer = challenge;
            key = "challenge";
            return true;
        });
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.status, right ? 200u : 401u);
        EXPECT_EQ(r.rawHeaders.rfind(right ? L"HTTP/1.1 200 OK" : L"HTTP/1.1 401", 0), 0u) << Narrow(r.rawHeaders);
        EXPECT_EQ(r.body, right ? "behind the login" : "login first");
        EXPECT_EQ(tunnelEnd->GetRequestCount(), 4u);  // a CONNECT and a request, twice
    }
}

} // namespace
} // namespace tarvell::platform::http::testing
