#pragma once
// Stateless helpers of the download engine: URL cracking and repair, the
// Accept-Language value, raw header parsing, the fatal/retryable split of
// network errors and the system proxy. Callable from any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/sys/result.h"
#include "download/web/base_web_headers.h"
#include "download/web/web_types.h"

namespace tarvell::http {

// WinHTTP numbers the cracker reports.
constexpr std::uint32_t kErrInvalidUrl = 12005;
constexpr std::uint32_t kErrUnrecognizedScheme = 12006;

// Splits an absolute http or https URL. Scheme and host come out
// lower-cased, path and extra (query and fragment) as given, the port the
// URL names or the scheme's default. Returns 0, or 12005 / 12006 with the
// outputs untouched. User name and password in the URL are skipped.
std::uint32_t CrackUrl(const std::wstring& url, std::wstring& scheme, std::wstring& host,
                       std::wstring& path, std::wstring& extra, std::int32_t& port);

// Repairs a mistyped "http://" prefix in place; any other scheme is
// replaced by "http://".
void NormalizeUrl(std::wstring& url);

// The Accept-Language value for a culture: its language code, and for any
// culture but en-US (1033) the English fall-backs after it. False (value
// untouched) for an LCID missing from the culture table.
bool GetAcceptLanguage(std::uint32_t lcid, std::wstring& value);

// Splits raw response header text into pairs (status line skipped,
// continuation lines joined to the value before them).
void ParseRawHeaders(const std::wstring& raw, tarvell::web::CBaseWebHeaders* target);

// One Cookie header value from cookie texts, each either a Set-Cookie value
// ("a=1; Path=/; HttpOnly") or a Cookie value ("a=1; b=2"): the name=value
// pairs in order, attributes and repeated pairs dropped, joined with "; ".
std::wstring JoinCookieValues(const std::vector<std::wstring>& values);

// True for the network errors after which a request must not be repeated.
bool IsFatalNetError(std::uint32_t code);

// Fills the record from a proxy text "host:port" (port 80 without one).
void ReadProxyText(const std::wstring& text, tarvell::web::TNetProxy& proxy);

// The system proxy: on this platform the first usable proxy variable of
// the environment, in the request layer's order (http_proxy, then
// https_proxy, then all_proxy; ReadProxyVariables in
// platform/http/system_proxy.h), with its login. A value that cannot be used
// (SplitProxyValue) is passed over and reported once; without a usable one
// the record is untouched and the result 0. A request given such a record
// lets the layer choose the environment's proxy for each address itself,
// each with the login written in its own variable, so an unusable value
// sends direct only the addresses it would have served; the record's login
// is not sent.
void GetDefaultProxy(TResult& result, tarvell::web::TNetProxy& proxy);
// The user's proxy settings: the same environment on this platform; there is
// no automatic configuration script to consult.
void GetLocalProxy(TResult& result, tarvell::web::TNetProxy& proxy);

// The hosts that bypass the system proxy (the environment's no_proxy),
// applied only to a proxy record that came from the system settings.
std::wstring GetSystemProxyBypass();

} // namespace tarvell::http
