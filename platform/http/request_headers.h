#pragma once
// The request's own header list and the modifiers that change it
// (AddRequestHeaders). Pure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/response_head.h"

namespace tarvell::platform::http::detail {

struct THeaderLine {
    std::string name;
    std::string value;
};

struct TRequestHeaders {
    THeaders list;               // in the order added
    bool dropUserAgent = false;  // "User-Agent:" with Replace removed the layer's own
    bool dropAccept = false;
};

// Splits "Name: value\r\n..." into lines; false on anything unsafe (a line
// without ':', a name that is not a token, CR, LF or NUL in a value).
bool ParseHeaderText(std::wstring_view text, std::vector<THeaderLine>& out);
// One header; false when the name is not a token or the value unsafe.
bool MakeHeaderLine(std::wstring_view name, std::wstring_view value, THeaderLine& out);

// Applies the lines with WinHTTP's modifiers; all or nothing. Returns 0 or
// the error (12150 Replace alone on a missing header, 12155 AddIfNew on an
// existing one).
std::uint32_t ApplyHeaders(TRequestHeaders& headers, const std::vector<THeaderLine>& lines,
                           std::uint32_t modifiers);

} // namespace tarvell::platform::http::detail
