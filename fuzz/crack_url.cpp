// CrackUrl on any text: either the parts of an http(s) address, which put
// together end the text, or an error with the outputs untouched.
#include <cstdint>
#include <string>

#include "core/util/text_utils.h"
#include "download/http/url_helpers.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring url = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));
    std::wstring scheme = L"s", host = L"h", path = L"p", extra = L"e";
    std::int32_t port = -7;
    const std::uint32_t code = tarvell::http::CrackUrl(url, scheme, host, path, extra, port);
    if (code != 0) {
        FUZZ_CHECK(code == tarvell::http::kErrInvalidUrl || code == tarvell::http::kErrUnrecognizedScheme);
        FUZZ_CHECK(scheme == L"s" && host == L"h" && path == L"p" && extra == L"e" && port == -7);
        return 0;
    }
    FUZZ_CHECK(scheme == L"http" || scheme == L"https");
    FUZZ_CHECK(port >= 0 && port <= 65535);
    FUZZ_CHECK(path.empty() || path[0] == L'/');
    FUZZ_CHECK(path.find_first_of(L"?#") == std::wstring::npos);
    FUZZ_CHECK(extra.empty() || extra[0] == L'?' || extra[0] == L'#');
    FUZZ_CHECK(host.find_first_of(L"/?#@") == std::wstring::npos);
    for (wchar_t c : host)
        FUZZ_CHECK(!(c >= L'A' && c <= L'Z'));
    if (!host.empty() && host[0] == L'[')
        FUZZ_CHECK(host.back() == L']');
    else
        FUZZ_CHECK(host.find(L':') == std::wstring::npos);
    // Path and extra are the end of the text as given.
    const std::wstring tail = path + extra;
    FUZZ_CHECK(url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0);
    // Cracking the parts put together again gives the same parts.
    std::wstring s2, h2, p2, e2;
    std::int32_t port2 = 0;
    const std::wstring again = scheme + L"://" + host + L":" + std::to_wstring(port) + path + extra;
    FUZZ_CHECK(tarvell::http::CrackUrl(again, s2, h2, p2, e2, port2) == 0);
    FUZZ_CHECK(s2 == scheme && h2 == host && p2 == path && e2 == extra && port2 == port);
    return 0;
}
