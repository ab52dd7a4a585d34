// Answers that curl reads past on its own before the final one: a login
// challenge it answers itself and a redirect the layer follows. Their
// trailers hide nothing of the answer after them, and one whose framing curl
// reads otherwise is refused at once, with nothing followed.
#include <gtest/gtest.h>

#include "tests/platform/http/http_test_util.h"
#include "tests/support/challenges.h"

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

    // A receive time-out that a refusal never waits for.
    TFetchPlan Spec(EKind kind)
    {
        TFetchPlan plan;
        plan.port = origin_.GetPort();
        plan.object = L"/file";
        TSessionOptions session;
        session.receiveMs = 60000;
        plan.session = session;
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
    const TFetchResult r = Fetch(Spec(EKind::Redirect));
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "hello");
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

} // namespace
} // namespace tarvell::platform::http::testing
