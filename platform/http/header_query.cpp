/*
 * Answers a header query in two stages. SelectHeaderText picks UTF-8 text out of a parsed response
 * by query id, and CopyQueryAnswer turns that text into a 32-bit number or wide, NUL-terminated
 * text in the caller's buffer. The first stage fails on an unknown id, a missing header, or an
 * occurrence past the only status line or raw head. The second stage reports the size it needs
 * when the buffer is null or too small, so a caller can probe the size and then call again.
 */
#include "platform/http/header_query.h"

#include <algorithm>
#include <cstring>

#include "platform/http/http_api.h"
#include "platform/http/layer_text.h"

namespace tarvell::platform::http::detail {

std::uint32_t SelectHeaderText(TResponse& resp, std::uint32_t level, const wchar_t* name,
                               std::uint32_t occurrence, std::string& text)
{
    const char* headerName = nullptr;
    std::string customName;
    // Status, reason, version and raw head are read straight from the response; each numbered id
    // sets a fixed header name that is looked up after the switch.
    switch (level) {
    case kQueryStatusCode: text = std::to_string(resp.status); break;
    case kQueryStatusText: text = resp.reason; break;
    case kQueryVersion: text = resp.version; break;
    case kQueryRawHeadersCrlf: text = resp.raw; break;
    case kQueryRawHeaders: {
        // Rewrites the CRLF-separated head as NUL-separated lines followed by one more NUL. An
        // empty line or a missing CRLF ends the walk, so "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" becomes
        // "HTTP/1.1 200 OK\0A: b\0\0".
        std::string_view raw = resp.raw;
        std::size_t pos = 0;
        while (pos < raw.size()) {
            const std::size_t e = raw.find("\r\n", pos);
            if (e == std::string_view::npos || e == pos)
                break;
            text.append(raw.substr(pos, e - pos));
            text += '\0';
            pos = e + 2;
        }
        text += '\0';
        break;
    }
    case 1: headerName = "Content-Type"; break;
    case 2: headerName = "Content-Transfer-Encoding"; break;
    case 5: headerName = "Content-Length"; break;
    case 6: headerName = "Content-Language"; break;
    case 7: headerName = "Allow"; break;
    case 9: headerName = "Date"; break;
    case 10: headerName = "Expires"; break;
    case 11: headerName = "Last-Modified"; break;
    case 17: headerName = "Pragma"; break;
    case 23: headerName = "Connection"; break;
    case 29: headerName = "Content-Encoding"; break;
    case 33: headerName = "Location"; break;
    case 36: headerName = "Retry-After"; break;
    case 37: headerName = "Server"; break;
    case 40: headerName = "WWW-Authenticate"; break;
    case 41: headerName = "Proxy-Authenticate"; break;
    case 42: headerName = "Accept-Ranges"; break;
    case 43: headerName = "Set-Cookie"; break;
    case 63: headerName = "Transfer-Encoding"; break;
    case kQueryCustom:
        if (!name || !*name)
            return kErrInvalidParameter;
        // customName owns the converted bytes that headerName points into, so it must outlive the
        // lookup below.
        customName = ToUtf8(name);
        headerName = customName.c_str();
        break;
    default: return kErrInvalidQueryRequest;
    }
    if (headerName) {
        // A null result means the header has no occurrence with that index.
        const std::string* v = resp.FindInTurn(headerName, occurrence);
        if (!v)
            return kErrHeaderNotFound;
        text = *v;
    } else if (occurrence > 0) {
        return kErrHeaderNotFound;  // one status line, one raw text
    }
    return 0;
}

std::uint32_t CopyQueryAnswer(const std::string& text, bool number, void* buffer, std::uint32_t* bufferLength)
{
    if (number) {
        std::uint64_t n = 0;
        // Surrounding whitespace is trimmed, and at most 10 digits are allowed, so the value
        // always fits in 64 bits before the 32-bit range check.
        std::string_view t = TrimView(text);
        if (t.empty() || t.size() > 10 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return kErrInvalidQueryRequest;
        for (char c : t)
            n = n * 10 + std::uint64_t(c - '0');
        // "4294967295" fits, but "4294967296" passes the digit test and is refused here.
        if (n > 0xFFFFFFFFu)
            return kErrInvalidQueryRequest;
        // A null buffer acts as a size probe; the answer is always 4 bytes.
        if (!buffer || *bufferLength < sizeof(std::uint32_t)) {
            *bufferLength = sizeof(std::uint32_t);
            return kErrInsufficientBuffer;
        }
        const auto value = static_cast<std::uint32_t>(n);
        std::memcpy(buffer, &value, sizeof value);
        *bufferLength = sizeof value;
    } else {
        const std::wstring w = FromUtf8(text);
        // need counts the terminating NUL. For "text/html" (9 characters) need is 10 wide
        // characters, and on success the reported length leaves the NUL out, giving 9 wide
        // characters.
        const std::size_t need = (w.size() + 1) * sizeof(wchar_t);
        if (!buffer || *bufferLength < need) {
            *bufferLength = static_cast<std::uint32_t>(need);
            return kErrInsufficientBuffer;
        }
        std::memcpy(buffer, w.c_str(), need);
        *bufferLength = static_cast<std::uint32_t>(w.size() * sizeof(wchar_t));
    }
    return 0;
}

} // namespace tarvell::platform::http::detail
