/*
 * Validates the proxy host and port before they are put into a proxy address.
 */
#include "app/main/proxy_settings.h"

#include <cwctype>

namespace mainproxy {

bool IsUsableProxyHost(const std::wstring& host)
{
    if (host.empty())
        return false;
    for (wchar_t c : host) {
        if (c <= 0x20 || c == 0x7F || c == L'@' || c == L'/' || c == L'\\' || std::iswspace(static_cast<wint_t>(c)))
            return false;
    }
    return host.find(L"://") == std::wstring::npos;
}

bool IsUsableProxyPort(std::int32_t port)
{
    // Port 0 and anything above 65535 are rejected.
    return port >= 1 && port <= 65535;
}

} // namespace mainproxy
