// Proxies: none (whatever the environment says), the environment's, and a
// named one with its login, for http (absolute-form) and https (CONNECT).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/platform/http/http_test_util.h"
#include "tests/support/test_certificate.h"

namespace tarvell::platform::http::testing {
namespace {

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
    TTestServerOptions options;
    options.proxy = true;
    options.proxyUser = "clip";
    options.proxyPassword = "s3cret:pw";
    CTestServer guarded(options);
    guarded.SetRoute("/file", TTestRoute::Text("through"));
    ASSERT_TRUE(guarded.Start());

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

// https through a named proxy goes through a CONNECT tunnel; the proxy sees
// only the CONNECT (with the login), the origin sees the request.
TEST_F(HttpProxyTest, HttpsThroughTheProxyTunnels)
{
    const CTempFolder dir("proxy_tls");
    TTestCertificate cert;
    ASSERT_TRUE(tarvell::test::MakeTestCertificate(dir.Path(), cert));
    TTestServerOptions originOptions;
    originOptions.tls = true;
    originOptions.tlsCertFile = cert.certFile;
    originOptions.tlsKeyFile = cert.keyFile;
    CTestServer secure(originOptions);
    secure.SetRoute("/file", TTestRoute::Text("secure origin"));
    ASSERT_TRUE(secure.Start());
    TTestServerOptions proxyOptions;
    proxyOptions.proxy = true;
    proxyOptions.proxyUser = "u";
    proxyOptions.proxyPassword = "p";
    CTestServer guarded(proxyOptions);
    ASSERT_TRUE(guarded.Start());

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

} // namespace
} // namespace tarvell::platform::http::testing
