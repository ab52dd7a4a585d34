#pragma once
// What QueryHeaders answers: the text a query id selects from a response
// head, and its copy into the caller's buffer in WinHTTP's shape.
#include <cstdint>
#include <string>

#include "platform/http/response_head.h"

namespace tarvell::platform::http::detail {

// The text for a query id (status, version, raw head, a known header, or the
// header named by `name`); 0, or 12150 / 12154 / 87. The head remembers
// where an occurrence was found, so occurrences asked for in turn cost one
// pass over it in all.
std::uint32_t SelectHeaderText(TResponse& head, std::uint32_t level, const wchar_t* name,
                               std::uint32_t occurrence, std::string& text);
// As a number (4 bytes) or as wide text with its NUL; 0, or 122 with
// *bufferLength the size needed, or 12154 for a number that is not one.
std::uint32_t CopyQueryAnswer(const std::string& text, bool number, void* buffer, std::uint32_t* bufferLength);

} // namespace tarvell::platform::http::detail
