#pragma once
// The stored forms of the proxy password. In memory the password is plain
// text; in the settings file it is sealed with the user's key (see
// platform/protect) and written as the marker followed by the Base64 text
// of the sealed bytes. The marker cannot begin a Base64 text, so it also
// tells the sealed form from the older form, which is read as well: Base64
// of the UTF-16 big-endian bytes of the product's short code followed by
// the password. No function here logs anything.
#include <string>
#include <string_view>

namespace apputil {

inline constexpr wchar_t kProtectedPasswordMarker[] = L"!sealed1:";

// The stored form of a password; an empty password is stored as an empty
// text. False when it cannot be sealed: `stored` is then untouched, and a
// password is never stored in clear.
bool EncodeProxyPassword(std::wstring_view plain, std::wstring& stored);

// The password of a stored text. False when the text is in the sealed form
// and cannot be opened (damaged, or sealed with another user's key):
// `plain` is then empty. The old form always decodes (see below).
bool DecodeProxyPassword(std::wstring_view stored, std::wstring& plain);

// The old form, read exactly as the earlier versions wrote it: no bytes when
// a character is above 255; else Base64 up to the first "=" or character
// outside the alphabet (a final group of 2 or 3 characters gives 1 or 2
// bytes, a lone final character none); bytes paired high byte first into
// UTF-16, an odd last byte dropped; the short code cut off the front when
// the text begins with it.
std::wstring DecodeOldProxyPassword(std::wstring_view stored, std::wstring_view shortCode);

} // namespace apputil
