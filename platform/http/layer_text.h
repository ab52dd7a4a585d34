#pragma once
// Text helpers of the request layer: UTF-8 at the curl edge, header tokens
// and the percent-encoding of request targets. Pure; any thread.
#include <string>
#include <string_view>

namespace tarvell::platform::http::detail {

std::string ToUtf8(std::wstring_view w);
// Header bytes may be anything; invalid UTF-8 is taken byte by byte (Latin-1).
std::wstring FromUtf8(std::string_view s);
std::string Lower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Without spaces and tabs at both ends, and without line ends at the back.
std::string_view TrimView(std::string_view s);
bool IsToken(std::wstring_view s);
// True when the text holds CR, LF or NUL: in a header they would end the
// line (or the text) where the sender did not mean it to.
bool HoldsLineEnd(std::wstring_view s);
// True when the text holds a character that no login and no proxy host may
// hold (IsLoginControlCharacter). The narrow form reads UTF-8, whose bytes
// below 0x80 are the characters themselves.
bool HoldsControl(std::wstring_view s);
bool HoldsControl(std::string_view s);
// The text in Latin-1, one byte a character; false when a character has
// no Latin-1 form. (UTF-8 that is not valid reads byte by byte, as Latin-1.)
bool ToLatin1(std::string_view utf8, std::string& latin1);
// Percent-encodes what may not stand in a request target as it is.
std::string EncodeTarget(std::string_view s);
bool IsSecureUrl(std::string_view url);

} // namespace tarvell::platform::http::detail
