#pragma once
// The system proxy of this platform: the environment's variables, chosen
// per address, as the rest of the desktop reads them.
#include <functional>
#include <string>
#include <string_view>

namespace tarvell::platform::http::detail {

struct TProxyChoice {
    std::string proxy;    // for curl, with its kind as scheme ("http://h:p", "socks5h://h:p"); empty: direct
    std::string noProxy;  // the hosts that bypass it
    std::string rejected; // the variable whose value could not be used; empty when none
};

// Reads a variable; empty when unset.
using TGetEnv = std::function<std::string(const char* name)>;

// https addresses take https_proxy (or HTTPS_PROXY), http ones http_proxy
// (the upper-case HTTP_PROXY is left alone, as CGI environments set it);
// all_proxy (or ALL_PROXY) serves either when that is unset. A value may
// name its kind: http:// (also without a scheme), https://, socks4://,
// socks4a://, socks5:// or socks5h://. Another kind, or a port that is not a
// number in 1 to 65535, makes the value unusable: no proxy, and `rejected`
// names the variable.
TProxyChoice ChooseEnvironmentProxy(std::string_view url, const TGetEnv& getEnv);

// The same, from the process environment; a rejected value is reported on
// the standard error (without the value, which may hold a password).
TProxyChoice ChooseEnvironmentProxy(std::string_view url);

} // namespace tarvell::platform::http::detail
