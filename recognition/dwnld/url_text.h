#pragma once
// Text helpers for addresses and form-encoded answers: hexadecimal digits,
// one query parameter, and percent-decoding. Every comparison is exact.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvell::dwnld {

// "0"-"9", "A"-"F", "a"-"f"; false for anything else.
bool HexDigitValue(wchar_t ch, std::uint8_t& value);

// The digits from first to last (inclusive, at most four, the one at last the
// lowest) read as a hexadecimal number. False when the range is empty,
// reversed, longer than four, reaches past the text or holds a non-digit.
bool ParseHexNumber(const std::wstring& text, std::size_t first, std::size_t last,
                    std::uint16_t& value);

// The value of the first "?name=" or "&name=" up to the next "&" or the end
// (possibly empty). False (value untouched) when there is none.
bool GetQueryParam(const std::wstring& text, const std::wstring& name, std::wstring& value);

// One pass of percent-decoding. Runs of encoded bytes are read as UTF-8, so an
// accented letter sent as two encoded bytes gives one character; bytes that do
// not form UTF-8 become U+FFFD. "%00" stays as it stands: a decoded zero would
// cut the text short wherever it is used as a C string. True when something
// was decoded.
bool PercentDecodeOnce(const std::wstring& text, std::wstring& decoded);

// One pass for an address: encoded bytes that form valid UTF-8 are joined
// as above, but every encoded byte that is not part of valid UTF-8 keeps its
// percent-encoded form exactly as it came, so the address can still be
// fetched. "%00" stays too. True when something was decoded.
bool PercentDecodeAddressOnce(const std::wstring& text, std::wstring& decoded);

// Up to `passes` passes, stopping after a pass that decoded nothing. True when
// any pass decoded something. With passes <= 0 the output is untouched.
bool PercentDecode(const std::wstring& text, int passes, std::wstring& decoded);

// Appends the UTF-8 bytes as characters; invalid sequences become U+FFFD
// (one for each maximal invalid part).
void AppendUtf8Bytes(const std::string& bytes, std::wstring& out);

} // namespace tarvell::dwnld
