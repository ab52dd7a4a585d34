// Time-outs with short injected values: connect, headers and body, and a
// request that times out and then succeeds when received again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/platform/http/http_test_util.h"
#include "tests/support/hanging_port.h"

namespace tarvell::platform::http::testing {
namespace {

using tarvell::test::CHangingPort;
using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;

// Short enough for a quick test, long enough that a loaded CI machine still
// answers a healthy request well within it.
constexpr int kShortMs = 300;

class HttpTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.Start()); }
    void TearDown() override { ResetSessionDefaults(); }

    TFetchPlan Spec(const std::wstring& object)
    {
        TFetchPlan plan;
        plan.port = server_.GetPort();
        plan.object = object;
        plan.onRequest = [](HINTERNET q) { ASSERT_TRUE(SetTimeouts(q, 0, kShortMs, kShortMs, kShortMs)); };
        return plan;
    }

    CTestServer server_;
};

TEST_F(HttpTimeoutTest, EachPhaseTimesOutWith12002)
{
    CHangingPort hanging;
    ASSERT_TRUE(hanging.Start());
    TTestRoute noAnswer = TTestRoute::Generated(1000);
    noAnswer.stallBeforeHeaders = true;
    server_.SetRoute("/no-answer", noAnswer);
    TTestRoute stalledBody = TTestRoute::Generated(100000);
    stalledBody.stallAfterBytes = 5000;
    server_.SetRoute("/stalled-body", stalledBody);

    struct TCase {
        const char* name;
        std::uint16_t port;
        const wchar_t* object;
        const char* step;
        std::size_t bodyBytes;
    };
    const TCase cases[] = {
        {"connect", hanging.GetPort(), L"/", "send", 0},
        {"headers", server_.GetPort(), L"/no-answer", "receive", 0},
        {"body", server_.GetPort(), L"/stalled-body", "available", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFetchPlan plan = Spec(c.object);
        plan.port = c.port;
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, c.step);
        EXPECT_EQ(r.error, kErrTimeout);
        EXPECT_EQ(r.body.size(), c.bodyBytes);
    }
}

// The engine retries receiving after a time-out; the layer sends the request
// again, so a server that stalls only the first time answers the second.
TEST_F(HttpTimeoutTest, ReceivingAgainAfterATimeOutSucceeds)
{
    TTestRoute flaky = TTestRoute::Text("second time lucky");
    flaky.stallBeforeHeaders = true;
    flaky.faultAttempts = 2;
    server_.SetRoute("/flaky", flaky);

    HINTERNET s = Open(L"t", kAccessTypeNoProxy);
    HINTERNET c = Connect(s, L"127.0.0.1", server_.GetPort());
    HINTERNET q = OpenRequest(c, L"GET", L"/flaky");
    ASSERT_TRUE(SetTimeouts(q, 0, kShortMs, kShortMs, kShortMs));
    ASSERT_TRUE(SendRequest(q));
    EXPECT_FALSE(ReceiveResponse(q));
    EXPECT_EQ(GetLastError(), kErrTimeout);
    EXPECT_FALSE(ReceiveResponse(q));
    EXPECT_EQ(GetLastError(), kErrTimeout);
    ASSERT_TRUE(ReceiveResponse(q));
    char buf[64];
    std::uint32_t got = 0;
    ASSERT_TRUE(ReadData(q, buf, sizeof buf, &got));
    EXPECT_EQ(std::string(buf, got), "second time lucky");
    EXPECT_EQ(server_.GetHits("/flaky"), 3u);
    CloseHandle(q);
    CloseHandle(c);
    CloseHandle(s);
}

// The process-wide defaults reach sessions opened afterwards, so the engine's
// own requests can be made to time out fast in tests.
TEST_F(HttpTimeoutTest, DefaultTimeoutsReachNewSessions)
{
    TTestRoute noAnswer = TTestRoute::Generated(1000);
    noAnswer.stallBeforeHeaders = true;
    server_.SetRoute("/no-answer", noAnswer);
    TSessionOptions options;
    options.connectMs = options.sendMs = options.receiveMs = kShortMs;
    SetSessionDefaults(options);
    TFetchPlan plan = Spec(L"/no-answer");
    plan.onRequest = nullptr;
    const TFetchResult r = Fetch(plan);
    EXPECT_EQ(r.failedStep, "receive");
    EXPECT_EQ(r.error, kErrTimeout);
}

// A reader that takes its time is not a stalled server: time between calls
// does not count against the receive time-out.
TEST_F(HttpTimeoutTest, SlowReaderIsNotTimedOut)
{
    server_.SetRoute("/g", TTestRoute::Generated(4u << 20));
    HINTERNET s = Open(L"t", kAccessTypeNoProxy);
    HINTERNET c = Connect(s, L"127.0.0.1", server_.GetPort());
    HINTERNET q = OpenRequest(c, L"GET", L"/g");
    ASSERT_TRUE(SetTimeouts(q, 0, kShortMs, kShortMs, kShortMs));
    ASSERT_TRUE(SendRequest(q));
    ASSERT_TRUE(ReceiveResponse(q));
    // A consumer busy elsewhere for longer than the time-out, once before
    // the first read and once in the middle (this is the slow reader itself,
    // not a wait for another thread).
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kShortMs));
    std::string body;
    std::vector<char> buf(65536);
    for (;;) {
        std::uint32_t got = 0;
        ASSERT_TRUE(ReadData(q, buf.data(), static_cast<std::uint32_t>(buf.size()), &got)) << GetLastError();
        if (got == 0)
            break;
        body.append(buf.data(), got);
        if (body.size() == (1u << 20))
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * kShortMs));
    }
    EXPECT_EQ(body.size(), 4u << 20);
    CloseHandle(q);
    CloseHandle(c);
    CloseHandle(s);
}

} // namespace
} // namespace tarvell::platform::http::testing
