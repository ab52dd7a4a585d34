#pragma once
// Checks of the program's own proxy setting: the host goes into the request
// layer's proxy address, so it must be a bare host name or address, and the
// login and password travel separately, never inside the address.
#include <cstdint>
#include <string>

namespace mainproxy {

// A host without scheme, "@", "/", blanks or control characters.
bool IsUsableProxyHost(const std::wstring& host);
bool IsUsableProxyPort(std::int32_t port);

} // namespace mainproxy
