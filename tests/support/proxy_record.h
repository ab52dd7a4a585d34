#pragma once
// The proxy record that points a downloader or the engine at a loopback
// test proxy, with a login.
#include "download/web/web_types.h"
#include "tests/support/test_server.h"

namespace tarvell::test {

inline tarvell::web::TNetProxy ProxyRecordOf(const CTestServer& proxy, const wchar_t* user, const wchar_t* password)
{
    tarvell::web::TNetProxy p;
    p.host = "127.0.0.1";
    p.port = proxy.GetPort();
    p.user = user;
    p.password = password;
    return p;
}

} // namespace tarvell::test
