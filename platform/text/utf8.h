#pragma once
// UTF-8 for the platform layers, which sit below the core's text helpers.
// Wide strings hold one code point per wchar_t.
#include <string>
#include <string_view>

namespace tarvell::platform {

// Surrogates and values above U+10FFFF become U+FFFD.
std::string EncodeUtf8(std::wstring_view text);

// Bytes that do not form valid UTF-8 are taken one by one as Latin-1, so no
// byte is lost and plain 8-bit text reads as itself.
std::wstring DecodeUtf8(std::string_view text);

} // namespace tarvell::platform
