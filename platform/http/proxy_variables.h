#pragma once
// The environment variables the system proxy is read from, in the order the
// request layer consults them: the https proxy, the http proxy (only in
// lower case: CGI environments set HTTP_PROXY from a request header), the
// proxy for either, and the hosts that bypass it. For each, the lower-case
// name wins over the upper-case one when both are set.
#include <array>

namespace tarvell::platform::http {

inline constexpr std::array<const char*, 7> kProxyVariables = {
    "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
};

// The variables that name a proxy (the others list hosts).
inline constexpr std::size_t kProxyAddressVariables = 5;

} // namespace tarvell::platform::http
