// The loopback server's ranges and faults, seen through the request layer:
// the other engine tests rely on them answering exactly as scripted.
#include <gtest/gtest.h>

#include "tests/platform/http/http_test_util.h"

namespace tarvell::platform::http::testing {
namespace {

using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;

class LoopbackServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.Start()); }

    TFetchResult Get(const std::string& path, const std::wstring& range = {})
    {
        TFetchPlan plan;
        plan.port = server_.GetPort();
        plan.object = Wide(path);
        if (!range.empty())
            plan.headers = L"Range: " + range;
        return Fetch(plan);
    }

    static std::wstring Header(const TFetchResult& r, const std::wstring& name)
    {
        const std::wstring key = L"\r\n" + name + L": ";
        const std::size_t at = r.rawHeaders.find(key);
        if (at == std::wstring::npos)
            return L"<none>";
        const std::size_t start = at + key.size();
        return r.rawHeaders.substr(start, r.rawHeaders.find(L"\r\n", start) - start);
    }

    CTestServer server_;
};

TEST_F(LoopbackServerTest, RangesAndTheirFaults)
{
    constexpr std::uint64_t kSize = 100000;
    server_.SetRoute("/file", TTestRoute::Generated(kSize));
    TTestRoute ignoring = TTestRoute::Generated(kSize);
    ignoring.ignoreRange = true;
    server_.SetRoute("/ignoring", ignoring);
    TTestRoute shortRange = TTestRoute::Generated(kSize);
    shortRange.rangeLimit = 100;
    server_.SetRoute("/short", shortRange);

    struct TCase {
        const char* path;
        const wchar_t* range;
        std::uint32_t status;
        std::uint64_t offset;
        std::size_t length;
        const wchar_t* contentRange;
    };
    const TCase cases[] = {
        {"/file", L"", 200, 0, kSize, L"<none>"},
        {"/file", L"bytes=10-19", 206, 10, 10, L"bytes 10-19/100000"},
        {"/file", L"bytes=99990-", 206, 99990, 10, L"bytes 99990-99999/100000"},
        {"/file", L"bytes=-5", 206, 99995, 5, L"bytes 99995-99999/100000"},
        {"/file", L"bytes=99000-200000", 206, 99000, 1000, L"bytes 99000-99999/100000"},
        {"/file", L"bytes=100000-", 416, 0, 0, L"bytes */100000"},
        {"/file", L"bytes=5-1", 200, 0, kSize, L"<none>"},
        {"/ignoring", L"bytes=10-19", 200, 0, kSize, L"<none>"},
        {"/short", L"bytes=1000-4999", 206, 1000, 100, L"bytes 1000-1099/100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + Narrow(c.range));
        const TFetchResult r = Get(c.path, c.range);
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.status, c.status);
        ASSERT_EQ(r.body.size(), c.length);
        EXPECT_TRUE(CTestServer::CheckBody(c.offset, r.body.data(), r.body.size()));
        EXPECT_EQ(Header(r, L"Content-Range"), c.contentRange);
    }
}

// Faults hit only the first attempts when asked to; later ones are clean.
TEST_F(LoopbackServerTest, FaultsOnTheFirstAttemptsOnly)
{
    TTestRoute dropping = TTestRoute::Generated(50000);
    dropping.dropAfterBytes = 1000;
    dropping.faultAttempts = 2;
    server_.SetRoute("/drop", dropping);
    TTestRoute busy = TTestRoute::Text("fine");
    busy.faultStatus = 503;
    busy.faultAttempts = 1;
    server_.SetRoute("/busy", busy);

    for (int i = 0; i < 2; ++i) {
        const TFetchResult r = Get("/drop");
        EXPECT_EQ(r.error, kErrConnectionError);
        EXPECT_EQ(r.body.size(), 1000u);
    }
    TFetchResult r = Get("/drop");
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.body.size(), 50000u);
    EXPECT_EQ(server_.GetHits("/drop"), 3u);

    EXPECT_EQ(Get("/busy").status, 503u);
    r = Get("/busy");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "fine");
}

TEST_F(LoopbackServerTest, StatusesQueriesAndUnknownPaths)
{
    server_.SetRoute("/forbidden", TTestRoute::Status(403, "no"));
    server_.SetRoute("/broken", TTestRoute::Status(500));
    server_.SetRoute("/q", TTestRoute::Text("with query"));
    EXPECT_EQ(Get("/forbidden").status, 403u);
    EXPECT_EQ(Get("/forbidden").body, "no");
    EXPECT_EQ(Get("/broken").status, 500u);
    EXPECT_EQ(Get("/missing").status, 404u);
    // A route without a query answers every query of its path.
    EXPECT_EQ(Get("/q?a=1&b=2").body, "with query");
    const auto reqs = server_.GetRequests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs.back().target, "/q?a=1&b=2");
    EXPECT_EQ(reqs.back().path, "/q?a=1&b=2");
    EXPECT_NE(reqs.back().head.find("GET /q?a=1&b=2 HTTP/1.1\r\n"), std::string::npos);
}

// Starting and stopping with clients still attached and stalled never hangs.
TEST_F(LoopbackServerTest, StopEndsStalledConnections)
{
    for (int round = 0; round < 20; ++round) {
        CTestServer local;
        TTestRoute stall = TTestRoute::Generated(1u << 20);
        stall.stallAfterBytes = 10;
        local.SetRoute("/stall", stall);
        ASSERT_TRUE(local.Start());
        HINTERNET s = Open(L"t", kAccessTypeNoProxy);
        HINTERNET c = Connect(s, L"127.0.0.1", local.GetPort());
        HINTERNET q = OpenRequest(c, L"GET", L"/stall");
        ASSERT_TRUE(SendRequest(q));
        ASSERT_TRUE(ReceiveResponse(q));
        char buf[64];
        std::uint32_t got = 0;
        std::size_t total = 0;
        while (total < 10 && ReadData(q, buf, sizeof buf, &got) && got > 0)
            total += got;
        ASSERT_EQ(total, 10u);
        local.Stop();
        // The stalled body now ends with the connection, short of its length.
        std::uint32_t avail = 0;
        EXPECT_FALSE(QueryDataAvailable(q, &avail));
        EXPECT_EQ(GetLastError(), kErrConnectionError);
        CloseHandle(q);
        CloseHandle(c);
        CloseHandle(s);
    }
}

} // namespace
} // namespace tarvell::platform::http::testing
