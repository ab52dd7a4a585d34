// https against the loopback server with a certificate made for the test.
#include <gtest/gtest.h>


#include "tests/platform/http/http_test_util.h"
#include "tests/support/test_certificate.h"

namespace tarvell::platform::http::testing {
namespace {

using tarvell::test::CTestServer;
using tarvell::test::TTestCertificate;
using tarvell::test::TTestRoute;
using tarvell::test::TTestServerOptions;

TEST(HttpTlsTest, TrustedOnlyThroughTheTestCaFile)
{
    const CTempFolder dir("tls_test");
    TTestCertificate cert;
    ASSERT_TRUE(tarvell::test::MakeTestCertificate(dir.Path(), cert));
    TTestServerOptions options;
    options.tls = true;
    options.tlsCertFile = cert.certFile;
    options.tlsKeyFile = cert.keyFile;
    CTestServer server(options);
    server.SetRoute("/g", TTestRoute::Generated(2u << 20));
    ASSERT_TRUE(server.Start());

    TFetchPlan plan;
    plan.port = server.GetPort();
    plan.object = L"/g";
    plan.secure = true;

    // The system's store does not know the certificate: a secure failure,
    // which the engine treats as fatal.
    TFetchResult r = Fetch(plan);
    EXPECT_EQ(r.failedStep, "send");
    EXPECT_EQ(r.error, kErrSecureFailure);

    plan.session = TSessionOptions();
    plan.session->caFile = cert.certFile;
    r = Fetch(plan);
    EXPECT_EQ(r.failedStep, "");
    ASSERT_EQ(r.body.size(), 2u << 20);
    EXPECT_TRUE(CTestServer::CheckBody(0, r.body.data(), r.body.size()));
    ASSERT_EQ(server.GetRequestCount(), 1u);
    EXPECT_TRUE(server.GetRequests()[0].tls);

    // The process-wide start values reach sessions opened afterwards.
    SetSessionDefaults(*plan.session);
    plan.session.reset();
    r = Fetch(plan);
    ResetSessionDefaults();
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 200u);

    // Plain http to a TLS port is not an HTTP answer.
    plan.secure = false;
    r = Fetch(plan);
    EXPECT_FALSE(r.failedStep.empty());
}

} // namespace
} // namespace tarvell::platform::http::testing
