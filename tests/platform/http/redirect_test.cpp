// Redirects are followed by the layer itself, per policy, with WinHTTP's
// limits: ten by default, never from https to http unless "always".
#include <gtest/gtest.h>


#include "tests/platform/http/http_test_util.h"
#include "tests/support/test_certificate.h"

namespace tarvell::platform::http::testing {
namespace {

using tarvell::test::CTestServer;
using tarvell::test::TTestCertificate;
using tarvell::test::TTestRoute;
using tarvell::test::TTestServerOptions;

class HttpRedirectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plain_.Start());
        // A chain /r1 -> /r2 -> ... -> /r<kChain> -> /end.
        for (int i = 1; i <= 11; ++i)
            plain_.SetRoute("/r" + std::to_string(i), TTestRoute::Redirect(i == 11 ? "/end" : "/r" + std::to_string(i + 1)));
        plain_.SetRoute("/end", TTestRoute::Text("the end"));
    }

    TFetchPlan Spec(const std::wstring& object, std::uint32_t policy)
    {
        TFetchPlan plan;
        plan.port = plain_.GetPort();
        plan.object = object;
        plan.onRequest = [policy](HINTERNET q) { ASSERT_TRUE(SetOption(q, kOptionRedirectPolicy, policy)); };
        return plan;
    }

    CTestServer plain_;
};

TEST_F(HttpRedirectTest, PoliciesOnPlainHttp)
{
    struct TCase {
        const char* name;
        const wchar_t* object;
        std::uint32_t policy;
        const char* step;
        std::uint32_t error;
        std::uint32_t status;
        const char* body;
        const wchar_t* finalPath;
    };
    const TCase cases[] = {
        // Ten redirects (r2 .. r11 then /end) are the most the default takes.
        {"ten followed", L"/r2", kRedirectPolicyDisallowHttpsToHttp, "", 0, 200, "the end", L"/end"},
        {"eleventh fails", L"/r1", kRedirectPolicyDisallowHttpsToHttp, "receive", kErrRedirectFailed, 0, "", nullptr},
        {"always follows too", L"/r10", kRedirectPolicyAlways, "", 0, 200, "the end", L"/end"},
        {"never follows", L"/r10", kRedirectPolicyNever, "", 0, 302, "", L"/r10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TFetchResult r = Fetch(Spec(c.object, c.policy));
        EXPECT_EQ(r.failedStep, c.step);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        if (c.finalPath) {
            EXPECT_EQ(r.url, plain_.GetBaseUrlW() + c.finalPath);
        }
    }
}

// A 302 keeps its own headers when not followed, so callers can read the
// Location (the redirect resolver works this way).
TEST_F(HttpRedirectTest, NeverPolicyShowsTheLocation)
{
    TFetchPlan plan = Spec(L"/r1", kRedirectPolicyNever);
    const TFetchResult r = Fetch(plan);
    EXPECT_NE(r.rawHeaders.find(L"Location: /r2\r\n"), std::wstring::npos);
    EXPECT_EQ(plain_.GetRequestCount(), 1u);
}

// Relative and absolute locations, 303 turning a POST into a GET, cookies
// set on the way carried on, and a scheme other than http(s) refused.
TEST_F(HttpRedirectTest, TargetsMethodsAndCookies)
{
    TTestRoute setCookie = TTestRoute::Redirect("sub/../check", 302);
    setCookie.headers.emplace_back("Set-Cookie", "session=42; Path=/");
    plain_.SetRoute("/login", setCookie);
    plain_.SetRoute("/check", TTestRoute::Text("checked"));
    plain_.SetRoute("/post", TTestRoute::Redirect(plain_.GetBaseUrl() + "/check", 303));
    plain_.SetRoute("/ftp", TTestRoute::Redirect("ftp://127.0.0.1/file"));

    TFetchResult r = Fetch(Spec(L"/login", kRedirectPolicyDisallowHttpsToHttp));
    EXPECT_EQ(r.body, "checked");
    auto reqs = plain_.GetRequests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].path, "/check");
    EXPECT_EQ(reqs[1].GetHeader("Cookie"), "session=42");

    plain_.ClearRequests();
    TFetchPlan post = Spec(L"/post", kRedirectPolicyDisallowHttpsToHttp);
    post.verb = L"POST";
    post.body = "payload";
    r = Fetch(post);
    EXPECT_EQ(r.body, "checked");
    reqs = plain_.GetRequests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, "payload");
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_TRUE(reqs[1].body.empty());

    // An address no retry can fetch: an invalid URL, which is fatal.
    r = Fetch(Spec(L"/ftp", kRedirectPolicyAlways));
    EXPECT_EQ(r.failedStep, "receive");
    EXPECT_EQ(r.error, kErrInvalidUrl);
}

// From https to http only with "always"; http to https always allowed.
TEST_F(HttpRedirectTest, HttpsToHttpOnlyWhenAlways)
{
    const CTempFolder dir("redirect_tls");
    TTestCertificate cert;
    ASSERT_TRUE(tarvell::test::MakeTestCertificate(dir.Path(), cert));
    TTestServerOptions options;
    options.tls = true;
    options.tlsCertFile = cert.certFile;
    options.tlsKeyFile = cert.keyFile;
    CTestServer secure(options);
    ASSERT_TRUE(secure.Start());
    secure.SetRoute("/down", TTestRoute::Redirect(plain_.GetBaseUrl() + "/end"));
    secure.SetRoute("/end", TTestRoute::Text("secure end"));
    plain_.SetRoute("/up", TTestRoute::Redirect(secure.GetBaseUrl() + "/end"));

    auto plan = [&](std::uint16_t port, const wchar_t* object, bool tls, std::uint32_t policy) {
        TFetchPlan s;
        s.port = port;
        s.object = object;
        s.secure = tls;
        s.session = TSessionOptions();
        s.session->caFile = cert.certFile;
        s.onRequest = [policy](HINTERNET q) { ASSERT_TRUE(SetOption(q, kOptionRedirectPolicy, policy)); };
        return s;
    };
    TFetchResult r = Fetch(plan(secure.GetPort(), L"/down", true, kRedirectPolicyDisallowHttpsToHttp));
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 302u);
    r = Fetch(plan(secure.GetPort(), L"/down", true, kRedirectPolicyAlways));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "the end");
    r = Fetch(plan(plain_.GetPort(), L"/up", false, kRedirectPolicyDisallowHttpsToHttp));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "secure end");
}

} // namespace
} // namespace tarvell::platform::http::testing
