// Through a proxy with a login: the login goes by a scheme that uses it, and
// a challenge that no scheme answers ends the download at once. Through a
// tunnel: a request asked again on a new tunnel keeps the file byte-exact.
#include "tests/download/content/content_fixture.h"
#include "tests/support/challenges.h"
#include "tests/support/proxy_record.h"
#include "tests/support/test_certificate.h"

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

// A section's request that a kept tunnel drops unanswered is asked again by
// curl on a new tunnel, whose answer to CONNECT is the tunnel's, never the
// section's: every section gets its own range, and the file is byte-exact.
// The proxy ends its tunnels itself and serves the file from its routes: a
// 302 keeps the connection, and the first request of each range after it
// is read and left unanswered.
TEST_F(ContentDownloaderTest, ASectionAskedAgainOnANewTunnelKeepsTheFileByteExact)
{
    // Declared before the proxy, so the files go once it has stopped.
    const tarvell::test::CTestCertificateFolder certificate;
    ASSERT_TRUE(certificate.IsMade());
    const tarvell::test::TTestCertificate& cert = certificate.Get();
    // Requests are counted: no time-out on busy cores may restart a section.
    SetTimeouts(600000, 600000);
    layer::TSessionOptions trusting = layer::GetSessionDefaults();
    trusting.caFile = cert.certFile;
    layer::SetSessionDefaults(trusting);

    tarvell::test::TTestServerOptions o;
    o.tlsInTunnel = true;
    o.tlsCertFile = cert.certFile;
    o.tlsKeyFile = cert.keyFile;
    const auto started = tarvell::test::StartedProxy(o);
    ASSERT_TRUE(started);
    CTestServer& proxy = *started;
    const std::uint64_t size = 300007;
    proxy.SetRoute("/video", TTestRoute::Redirect("/data"));
    auto round = std::make_shared<std::atomic<int>>(0);
    proxy.SetHandler([=](const tarvell::test::TTestRecordedRequest& request, TTestRoute& route, std::string& key) {
        if (request.path != "/data")
            return false;
        route = TTestRoute::Generated(size);
        route.rawAnswer = "";
        route.faultAttempts = 1;
        // Hits count per download and range: the first of each is dropped.
        key = std::to_string(round->load()) + " " + request.GetHeader("Range");
        return true;
    });
    // No sections: the size is not known, and one open-ended section asks.
    for (const std::uint32_t sections : {0u, 1u, 4u}) {
        SCOPED_TRACE(sections == 0 ? std::string("size unknown") : std::to_string(sections) + " sections");
        recorder.Clear();
        proxy.ClearRequests();
        ++*round;
        CMemoryOutput out(size);
        auto& d = Make("/video", &out);
        TResult r = 0;
        // The proxy ends every tunnel itself, whatever address it names.
        ASSERT_EQ(d.SetUrl(r, L"https://127.0.0.1:" + std::to_wstring(proxy.GetPort()) + L"/video"), 0u);
        ASSERT_EQ(d.SetProxy(r, tarvell::test::ProxyRecordOf(proxy, L"", L"")), 0u);
        if (sections == 0) {
            ASSERT_EQ(d.SetSectionCount(r, 1, 0), 0u);
            ASSERT_EQ(d.SetSection(r, 0, 0, -1), 0u);
        } else {
            Split(d, sections, static_cast<std::int64_t>(size));
        }
        Run(d);

        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(d.HasFailed());
        EXPECT_TRUE(out.IsBody());
        EXPECT_EQ(out.Overwrites(), 0u);
        EXPECT_EQ(d.GetDownloadedBytes(), static_cast<std::int64_t>(size));
        // Per section: a tunnel, the 302 and the dropped request on it, then
        // a new tunnel and the same request again.
        const std::size_t count = std::max(sections, 1u);
        std::size_t connects = 0, data = 0;
        for (const auto& q : proxy.GetRequests()) {
            connects += q.method == "CONNECT" ? 1 : 0;
            data += q.path == "/data" ? 1 : 0;
        }
        EXPECT_EQ(connects, 2 * count);
        EXPECT_EQ(data, 2 * count);
        EXPECT_EQ(server.GetRequestCount(), 0u);
        downloader.reset();
    }
}

} // namespace
