// Through a proxy with a login: the login goes by a scheme that uses it, and
// a challenge that no scheme answers ends the download at once.
#include "tests/download/content/content_fixture.h"
#include "tests/support/challenges.h"
#include "tests/support/proxy_record.h"

using namespace tarvell::test::content;

namespace {

// A proxy that offers Negotiate beside the schemes that use the login
// serves every section, byte-exact.
TEST_F(ContentDownloaderTest, ProxyLoginByASchemeThatUsesItGetsTheWholeFile)
{
    const std::uint64_t size = 300007;
    for (const bool ntlm : {false, true}) {
        SCOPED_TRACE(ntlm ? "Negotiate, NTLM and Basic" : "Negotiate and Basic");
        recorder.Clear();
        tarvell::test::TTestServerOptions o;
        o.proxyUser = "agent";
        o.proxyPassword = "s3cret";
        o.proxyNtlm = ntlm;
        o.proxyOtherChallenges = ntlm ? std::vector<std::string>{"Negotiate", "Basic realm=\"p\""}
                                      : std::vector<std::string>{"Negotiate"};
        const auto started = tarvell::test::StartedProxy(o);
        ASSERT_TRUE(started);
        CTestServer& proxy = *started;
        proxy.SetRoute("/video", TTestRoute::Generated(size));
        CMemoryOutput out(size);
        auto& d = Make("/video", &out);
        TResult r = 0;
        ASSERT_EQ(d.SetProxy(r, tarvell::test::ProxyRecordOf(proxy, L"agent", L"s3cret")), 0u);
        Split(d, 4, static_cast<std::int64_t>(size));
        Run(d);
        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(d.HasFailed());
        EXPECT_TRUE(out.IsBody());
        EXPECT_EQ(server.GetRequestCount(), 0u);
        downloader.reset();
    }
}

// A proxy whose 407 offers no scheme the login can answer refuses every
// section at once: nothing written, no section asked again.
TEST_F(ContentDownloaderTest, ProxyChallengeNoSchemeAnswersEndsAtOnce)
{
    // Requests are counted: no time-out on busy cores may restart a section.
    SetTimeouts(600000, 600000);
    const std::int64_t size = 5003;
    const auto started = tarvell::test::StartedProxy();
    ASSERT_TRUE(started);
    CTestServer& proxy = *started;
    proxy.SetHandler(tarvell::test::ChallengeThenAnswer(
        "Proxy-Authorization",
        std::string(tarvell::test::kUnknownSchemeProxyHead) + "Content-Length: 6\r\n\r\nrefuse",
        false, TTestRoute::Generated(static_cast<std::uint64_t>(size))));
    // No sections: the size is not known, and one open-ended section asks.
    for (const std::uint32_t sections : {0u, 1u, 4u}) {
        SCOPED_TRACE(sections == 0 ? std::string("size unknown") : std::to_string(sections) + " sections");
        recorder.Clear();
        proxy.ClearRequests();
        CMemoryOutput out(static_cast<std::uint64_t>(size));
        auto& d = Make("/video", &out);
        TResult r = 0;
        ASSERT_EQ(d.SetProxy(r, tarvell::test::ProxyRecordOf(proxy, L"agent", L"s3cret")), 0u);
        if (sections == 0) {
            ASSERT_EQ(d.SetSectionCount(r, 1, 0), 0u);
            ASSERT_EQ(d.SetSection(r, 0, 0, -1), 0u);
        } else {
            Split(d, sections, size);
        }
        Run(d);
        ExpectRefusedWithNothingWritten(d, out);
        EXPECT_LE(proxy.GetRequestCount(), std::max(sections, 1u));
        EXPECT_EQ(proxy.GetHits("answer"), 0u);
        downloader.reset();
    }
}

} // namespace
