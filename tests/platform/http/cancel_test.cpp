// Closing handles from another thread cancels what blocks on them: in the
// connect phase, waiting for the headers and in the body. Also a start/close
// race loop in the spirit of a shutdown stress test.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "tests/platform/http/http_test_util.h"
#include "tests/support/test_certificate.h"

namespace tarvell::platform::http::testing {
namespace {

using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;
using tarvell::test::TTestServerOptions;

struct THandles {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
};

enum class EPhase { Connect, Headers, Body };
enum class EClose { Request, Connection, Session };

class HttpCancelTest : public ::testing::TestWithParam<std::tuple<EPhase, EClose>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(origin_.Start());
        TTestRoute noAnswer = TTestRoute::Generated(1000);
        noAnswer.stallBeforeHeaders = true;
        origin_.SetRoute("/no-answer", noAnswer);
        TTestRoute stalledBody = TTestRoute::Generated(1u << 20);
        stalledBody.stallAfterBytes = 1000;
        origin_.SetRoute("/stalled-body", stalledBody);
        // A proxy that never answers a CONNECT keeps an https request in its
        // connect phase for as long as the test wants.
        TTestServerOptions options;
        options.proxy = true;
        proxy_ = std::make_unique<CTestServer>(options);
        ASSERT_TRUE(proxy_->Start());
        TTestRoute stalledConnect;
        stalledConnect.stallBeforeHeaders = true;
        proxy_->SetRoute("127.0.0.1:443", stalledConnect);
    }

    CTestServer origin_;
    std::unique_ptr<CTestServer> proxy_;
};

// The blocked step fails with 12017. When the request handle itself is
// closed, the step may also find it already gone (6): both end the request.
TEST_P(HttpCancelTest, ClosingFromAnotherThreadEndsTheBlockedStep)
{
    const EPhase phase = std::get<0>(GetParam());
    const EClose which = std::get<1>(GetParam());
    THandles h;
    if (phase == EPhase::Connect) {
        h.session = Open(L"t", kAccessTypeNamedProxy, Wide(proxy_->GetAuthority()));
        h.connection = Connect(h.session, L"127.0.0.1", 443);
        h.request = OpenRequest(h.connection, L"GET", L"/", {}, {}, kFlagSecure);
    } else {
        h.session = Open(L"t", kAccessTypeNoProxy);
        h.connection = Connect(h.session, L"127.0.0.1", origin_.GetPort());
        h.request = OpenRequest(h.connection, L"GET", phase == EPhase::Headers ? L"/no-answer" : L"/stalled-body");
    }
    ASSERT_TRUE(h.request);
    // No time-out may end the step before the cancel does.
    ASSERT_TRUE(SetTimeouts(h.request, -1, -1, -1, -1));

    std::latch blocked(1);
    bool counted = false;  // only the worker touches it
    auto signal = [&] {
        if (!counted) {
            counted = true;
            blocked.count_down();
        }
    };
    auto steps = [&, request = h.request]() -> std::uint32_t {
        if (phase == EPhase::Connect) {
            signal();
            return SendRequest(request) ? 0 : GetLastError();
        }
        if (!SendRequest(request))
            return GetLastError() + 100000;
        if (phase == EPhase::Headers) {
            signal();
            return ReceiveResponse(request) ? 0 : GetLastError();
        }
        if (!ReceiveResponse(request))
            return GetLastError() + 200000;
        std::vector<char> buf(4096);
        std::size_t total = 0;
        for (;;) {
            std::uint32_t got = 0;
            if (total == 1000)
                signal();
            if (!ReadData(request, buf.data(), static_cast<std::uint32_t>(buf.size()), &got))
                return GetLastError();
            if (got == 0)
                return 0;
            total += got;
        }
    };
    auto work = std::async(std::launch::async, [&] {
        const std::uint32_t result = steps();
        signal();  // never leave the test waiting when a step failed early
        return result;
    });
    blocked.wait();
    // The server has the request (or the CONNECT) and holds it.
    ASSERT_TRUE((phase == EPhase::Connect ? *proxy_ : origin_).WaitForRequestCount(1));
    switch (which) {
    case EClose::Request: EXPECT_TRUE(CloseHandle(h.request)); h.request = nullptr; break;
    case EClose::Connection: EXPECT_TRUE(CloseHandle(h.connection)); h.connection = nullptr; break;
    case EClose::Session: EXPECT_TRUE(CloseHandle(h.session)); h.session = nullptr; break;
    }
    const std::uint32_t error = work.get();
    if (which == EClose::Request) {
        EXPECT_TRUE(error == kErrOperationCancelled || error == kErrInvalidHandle) << error;
    } else {
        EXPECT_EQ(error, kErrOperationCancelled);
    }
    for (HINTERNET x : {h.request, h.connection, h.session}) {
        if (x) {
            EXPECT_TRUE(CloseHandle(x));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PhasesAndHandles, HttpCancelTest,
                         ::testing::Combine(::testing::Values(EPhase::Connect, EPhase::Headers, EPhase::Body),
                                            ::testing::Values(EClose::Request, EClose::Connection, EClose::Session)));

// Requests started and closed from two threads at every point of their run.
// 200 rounds are enough to hit each phase many times on a fast machine and
// keep the test short under ThreadSanitizer; every round must end, and the
// sanitizers watch for use after close.
TEST(HttpCancelStress, StartAndCloseRace)
{
    CTestServer server;
    server.SetRoute("/g", TTestRoute::Generated(256 * 1024));
    ASSERT_TRUE(server.Start());
    for (int round = 0; round < 200; ++round) {
        HINTERNET s = Open(L"t", kAccessTypeNoProxy);
        HINTERNET c = Connect(s, L"127.0.0.1", server.GetPort());
        HINTERNET q = OpenRequest(c, L"GET", L"/g");
        ASSERT_TRUE(q);
        std::atomic<bool> started{false};
        std::thread worker([&] {
            started = true;
            if (SendRequest(q) && ReceiveResponse(q)) {
                std::vector<char> buf(16384);
                std::uint32_t got = 0;
                while (ReadData(q, buf.data(), static_cast<std::uint32_t>(buf.size()), &got) && got > 0) {
                }
            }
        });
        // Spin (not sleep) a round-dependent amount so the close lands in
        // different phases.
        while (!started) {
        }
        std::atomic<int> spin{0};
        while (spin.fetch_add(1, std::memory_order_relaxed) < (round % 20) * 5000) {
        }
        HINTERNET order[3] = {q, c, s};
        if (round % 2)
            std::swap(order[0], order[2]);
        for (HINTERNET x : order)
            EXPECT_TRUE(CloseHandle(x));
        worker.join();
    }
}

} // namespace
} // namespace tarvell::platform::http::testing
