#include "app/util/proxy_text.h"

#include <cwctype>

namespace apputil {

namespace {

// The length of a leading "scheme://", else 0.
std::size_t SchemeLength(const std::wstring& text)
{
    const std::size_t sep = text.find(L"://");
    if (sep == std::wstring::npos || sep == 0 || !std::iswalpha(static_cast<wint_t>(text[0])))
        return 0;
    for (std::size_t i = 1; i < sep; ++i) {
        const wchar_t c = text[i];
        if (!(std::iswalnum(static_cast<wint_t>(c)) || c == L'+' || c == L'.' || c == L'-'))
            return 0;
    }
    return sep + 3;
}

} // namespace

std::wstring MaskProxyUserInfo(const std::wstring& address)
{
    const std::size_t at = address.rfind(L'@');
    if (at == std::wstring::npos)
        return address;
    std::size_t from = SchemeLength(address);
    if (from > at)
        from = 0;
    std::wstring masked = address;
    masked.replace(from, at - from, L"****");
    return masked;
}

} // namespace apputil
