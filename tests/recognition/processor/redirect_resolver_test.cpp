/*
 * Tests for following redirects. ResolveLocation merges a Location value into the current address,
 * and CRedirectResolver walks chains of answers served by the local test server. CUrlProcessor
 * sends an address the classifier rejects through the resolver and a proxy, then classifies the
 * target again. The fixture builds numbered redirect chains and reads the target back after each
 * Resolve; an empty target means no final address was reached. Server request counts show how many
 * requests each case cost.
 */
#include <gtest/gtest.h>

#include "core/general/item_id_generator.h"
#include "core/util/text_utils.h"
#include "recognition/dwnld/redirect_resolver.h"
#include "recognition/dwnld/url_processor.h"
#include "recognition/youtube/youtube_single_video_url_classifier.h"
#include "tests/recognition/processor/fake_recognizer.h"
#include "tests/support/test_server.h"

using tarvell::dwnld::CRedirectResolver;
using tarvell::dwnld::ResolveLocation;
using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;

TEST(ResolveLocation, Cases)
{
    // The base has a port, three path segments, a query and a fragment, so each case shows which
    // parts a relative reference keeps.
    const std::wstring base = L"http://h:81/a/b/c?q=1#f";
    // A scheme-relative value keeps only the scheme, and ".." past the root stops at the root. A
    // bare query replaces the query and drops the fragment, while a fragment keeps the query. A
    // colon after "?" does not make "watch?v=a:b" absolute.
    struct Case { const wchar_t* location; const wchar_t* expected; } cases[] = {
        {L"https://x/y", L"https://x/y"},
        {L"//other/p", L"http://other/p"},
        {L"/root", L"http://h:81/root"},
        {L"d", L"http://h:81/a/b/d"},
        {L"./d?x=2", L"http://h:81/a/b/d?x=2"},
        {L"../d", L"http://h:81/a/d"},
        {L"../../../../d", L"http://h:81/d"},
        {L"?z=3", L"http://h:81/a/b/c?z=3"},
        {L"#g", L"http://h:81/a/b/c?q=1#g"},
        {L"d/.", L"http://h:81/a/b/d/"},
        {L"watch?v=a:b", L"http://h:81/a/b/watch?v=a:b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveLocation(base, c.location), c.expected) << c.location;
    // A base with no path resolves as if its path were "/"; a query on such a base is dropped the
    // same way.
    EXPECT_EQ(ResolveLocation(L"http://h", L"x"), L"http://h/x");
    EXPECT_EQ(ResolveLocation(L"http://h?q", L"x"), L"http://h/x");
}

namespace {

struct ResolverFixture : ::testing::Test {
    CTestServer server;
    CRedirectResolver resolver;

    void SetUp() override { ASSERT_TRUE(server.Start()); }
    std::wstring Url(const std::string& path) { return server.GetBaseUrlW() + tarvell::util::Utf8ToWide(path); }
    // Empty when the last Resolve reached no final answer.
    std::wstring Target()
    {
        std::wstring t;
        resolver.GetTargetUrl(t);
        return t;
    }
    // /r0 -> /r1 -> ... -> /r<hops>, which answers 200.
    void Chain(int hops)
    {
        for (int i = 0; i < hops; ++i)
            server.SetRoute("/r" + std::to_string(i), TTestRoute::Redirect("/r" + std::to_string(i + 1)));
        server.SetRoute("/r" + std::to_string(hops), TTestRoute::Text("end"));
    }
};

} // namespace

TEST_F(ResolverFixture, HopLimitIsTwelveRequests)
{
    // hops counts redirects. 11 redirects cost 12 requests and arrive; with 12 or more, resolution
    // stops after the twelfth request with no target, and Resolve still returns 0.
    struct Case { int hops; bool reached; std::size_t requests; } cases[] = {
        {0, true, 1}, {11, true, 12}, {12, false, 12}, {13, false, 12},
    };
    for (const auto& c : cases) {
        server.ClearRequests();
        Chain(c.hops);
        // Seeded non-zero so the checks show that Resolve overwrites it.
        TResult r = 1;
        EXPECT_EQ(resolver.Resolve(r, Url("/r0")), 0u) << c.hops;
        EXPECT_EQ(server.GetRequestCount(), c.requests) << c.hops;
        EXPECT_EQ(Target(), c.reached ? Url("/r" + std::to_string(c.hops)) : L"") << c.hops;
    }
}

TEST_F(ResolverFixture, RelativeLocationsAndEveryRedirectStatus)
{
    // Each hop uses a different redirect status and a different kind of relative Location: a
    // sibling name, a parent path, a query only, a scheme-relative address on the same server, and
    // a value padded with spaces that resolves as if trimmed.
    server.SetRoute("/a/start", TTestRoute::Redirect("next", 301));
    server.SetRoute("/a/next", TTestRoute::Redirect("../b/third?x=1", 303));
    server.SetRoute("/b/third?x=1", TTestRoute::Redirect("?x=2", 307));
    server.SetRoute("/b/third?x=2", TTestRoute::Redirect("//127.0.0.1:" + std::to_string(server.GetPort()) + "/c", 308));
    server.SetRoute("/c", TTestRoute::Redirect(" /done ", 302));
    server.SetRoute("/done", TTestRoute::Text("ok"));
    TResult r = 1;
    EXPECT_EQ(resolver.Resolve(r, Url("/a/start")), 0u);
    EXPECT_EQ(Target(), Url("/done"));
    // Six routes, one request each.
    EXPECT_EQ(server.GetRequestCount(), 6u);
}

TEST_F(ResolverFixture, OtherStatusStopsAtOnceEmptyLocationFails)
{
    // A non-redirect status ends resolution after one request: success, but no target.
    server.SetRoute("/missing", TTestRoute::Status(404));
    TResult r = 1;
    EXPECT_EQ(resolver.Resolve(r, Url("/missing")), 0u);
    EXPECT_EQ(server.GetRequestCount(), 1u); // asked once, not twelve times
    EXPECT_EQ(Target(), L"");

    server.ClearRequests();
    // 304 is handled like any non-redirect status despite being 3xx.
    server.SetRoute("/304", TTestRoute::Status(304));
    EXPECT_EQ(resolver.Resolve(r, Url("/304")), 0u);
    EXPECT_EQ(server.GetRequestCount(), 1u);

    server.ClearRequests();
    // A 302 without Location sets module code 14118 in r and ends the chain after its one request.
    server.SetRoute("/noloc", TTestRoute::Status(302));
    resolver.Resolve(r, Url("/noloc"));
    EXPECT_EQ(GetModuleCode(r), 14118u);
    EXPECT_EQ(Target(), L"");
    EXPECT_EQ(server.GetRequestCount(), 1u);

    // A failed request ends the chain with the downloader's own result.
    server.Stop();
    resolver.Resolve(r, Url("/missing"));
    EXPECT_TRUE(IsFailed(r));
    EXPECT_EQ(Target(), L"");
}

// A Stop made while idle does not cancel the next Resolve, and the one-hop chain still reaches
// /r1.
TEST_F(ResolverFixture, StopBeforeResolveIsForgotten)
{
    Chain(1);
    resolver.Stop();
    TResult r = 1;
    EXPECT_EQ(resolver.Resolve(r, Url("/r0")), 0u);
    EXPECT_EQ(Target(), Url("/r1"));
}

// The whole path through the program's proxy setting: a short address of
// another host redirects to the video site's watch page; the site's
// classifier accepts the target and the recognizer gets the canonical address.
TEST(ProcessorThroughProxy, RedirectToVideoPage)
{
    // The server acts as a proxy: it receives absolute-form targets for other hosts and answers
    // them from its own path routes.
    tarvell::test::TTestServerOptions options;
    options.proxy = true;
    CTestServer proxy(options);
    ASSERT_TRUE(proxy.Start());
    proxy.SetRoute("/Ab1", TTestRoute::Redirect("http://www.youtube.com/watch?v=abcDEF12345&feature=share", 301));
    proxy.SetRoute("/watch?v=abcDEF12345&feature=share", TTestRoute::Text("page"));

    tarvell::general::CItemIdGenerator generator;
    tarvell::dwnld::CUrlProcessor processor;
    processor.SetItemIdGenerator(&generator);
    // Ownership passes to the processor in AddRecognizer; the raw pointer is kept only for
    // inspection.
    auto* recognizer = new cvtest::CFakeRecognizer;
    recognizer->ScriptOneItem(L"T", {L"http://f/1"});
    ASSERT_NE(processor.AddRecognizer(new tarvell::dwnld::CYoutubeSingleVideoUrlClassifier, recognizer), 0u);
    tarvell::web::TNetProxy setting;
    setting.host = "127.0.0.1";
    setting.port = proxy.GetPort();
    processor.SetProxy(setting);

    TResult r = 1;
    // The classifier rejects the short address. The resolver follows it through the proxy, and the
    // target is classified again; the recognizer receives the normalized form without the feature
    // parameter.
    EXPECT_EQ(processor.Process(r, L"http://youtu.be/Ab1"), 0u);
    ASSERT_EQ(recognizer->recognized.size(), 1u);
    EXPECT_EQ(recognizer->recognized[0], L"http://www.youtube.com/watch?v=abcDEF12345");
    EXPECT_EQ(recognizer->proxySeen.port, proxy.GetPort());
    const auto requests = proxy.GetRequests();
    // Two proxied requests: the short address, then a look at the redirect target.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].proxied);
    EXPECT_EQ(requests[0].target, "http://youtu.be/Ab1");
    EXPECT_EQ(requests[1].target, "http://www.youtube.com/watch?v=abcDEF12345&feature=share");
    EXPECT_EQ(processor.GetFileCount(2), 1); // id 1 went to the pair
}
