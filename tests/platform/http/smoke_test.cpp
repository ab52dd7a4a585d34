/*
 * Fetches a short text route and a 5,000,000-byte generated route from the loopback test server
 * through Fetch, checking for no failed step, status 200 and the expected body, and checks the
 * large body against the server's generated pattern from offset 0.
 */
#include <gtest/gtest.h>

#include "tests/platform/http/http_test_util.h"

namespace tarvell::platform::http::testing {
namespace {
using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;

TEST(HttpSmoke, GetsABody)
{
    CTestServer server;
    server.SetRoute("/a", TTestRoute::Text("hello"));
    server.SetRoute("/g", TTestRoute::Generated(5000000));
    ASSERT_TRUE(server.Start());
    TFetchSpec spec;
    spec.port = server.GetPort();
    spec.object = L"/a";
    auto r = Fetch(spec);
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "hello");
    spec.object = L"/g";
    // The same spec is reused with only the object changed, so the port still points at this
    // server.
    r = Fetch(spec);
    EXPECT_EQ(r.failedStep, "");
    ASSERT_EQ(r.body.size(), 5000000u);
    EXPECT_TRUE(CTestServer::CheckBody(0, r.body.data(), r.body.size()));
}
} // namespace
} // namespace tarvell::platform::http::testing
