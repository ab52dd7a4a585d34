#pragma once
// Proxy addresses as they may be shown or logged: never with the user name
// and password that may be written into them.
#include <string>

namespace apputil {

// "scheme://user:password@host:port" -> "scheme://****@host:port". All
// before the last "@" (after the scheme) is masked, as the request layer
// splits an address there: a password may hold "@" or "/" itself. A text
// without "@" is returned as it is.
std::wstring MaskProxyUserInfo(const std::wstring& address);

} // namespace apputil
