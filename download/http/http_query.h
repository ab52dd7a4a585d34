#pragma once
// Readers of single response headers of a request of the request layer.
// They return a system error code (0 on success) and leave their outputs
// untouched on failure, except QueryResponseCookies, which empties its text
// first.
#include <cstdint>
#include <string>

#include "download/web/base_web_headers.h"
#include "platform/http/http_api.h"

namespace tarvell::http {

using tarvell::platform::http::HINTERNET;

// The header of the query id into text; a 2048-byte buffer first, one
// larger retry when the layer reports 122.
std::uint32_t QueryHeaderText(HINTERNET request, std::uint32_t queryId, std::wstring& text);
// Content-Length as a signed 64-bit number, by the rule the request layer
// reads the body by (CheckContentLength in platform/http/response_head.h);
// 87 without a request handle, 13 when the header is not a length (not a
// decimal number, or values that differ), 12150 (as if missing) when any
// Transfer-Encoding is named, since the body's coding then tells its end.
std::uint32_t QueryContentLength(HINTERNET request, std::int64_t& length);
// The same rule and results (never 87) on a response's header list, as a
// downloader hands it over.
std::uint32_t ReadContentLength(const tarvell::web::CBaseWebHeaders& headers, std::int64_t& length);
// Every Set-Cookie value, each followed by "\r\n"; 0 when there is none.
std::uint32_t QueryResponseCookies(HINTERNET request, std::wstring& text);

} // namespace tarvell::http
