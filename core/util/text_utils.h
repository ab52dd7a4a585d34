#pragma once
// Text helpers used throughout the program. Wide strings hold the program's
// texts; narrow strings are UTF-8 and appear only at the edges (files,
// network, OS calls). All functions are pure and safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvell::util {

// Code pages accepted by WideToMultiByte. The "ANSI" code page of this
// platform is UTF-8.
constexpr std::uint32_t kCodePageAnsi = 0;
constexpr std::uint32_t kCodePageUtf8 = 65001;

// Replaces the first "{#}" by v1, the second by v2 and the third by v3.
// Values are never scanned for placeholders; further "{#}" stay as they are;
// values without a placeholder are ignored.
std::wstring FormatPlaceholders(std::wstring_view text, std::wstring_view v1);
std::wstring FormatPlaceholders(std::wstring_view text, std::wstring_view v1, std::wstring_view v2);
std::wstring FormatPlaceholders(std::wstring_view text, std::wstring_view v1, std::wstring_view v2,
                                std::wstring_view v3);

// UTF-8 to wide. The text ends at its first zero byte. Ill-formed sequences
// become U+FFFD (one per maximal ill-formed subpart), the rest is kept.
// A null or empty input gives an empty result.
std::wstring Utf8ToWide(const char* text);
std::wstring Utf8ToWide(std::string_view text);

// Wide to the narrow text of a code page (kCodePageAnsi or kCodePageUtf8;
// any other gives an empty result). The result ends at the first zero
// character of the input. Characters that are not Unicode scalar values
// (surrogates, values above U+10FFFF) become U+FFFD.
std::string WideToMultiByte(std::wstring_view text, std::uint32_t codePage = kCodePageAnsi);
std::string WideToUtf8(std::wstring_view text);

// Removes white space at both ends, in place. The narrow form only knows the
// six ASCII white-space characters (UTF-8 bytes >= 128 are never white
// space); the wide form also knows the Unicode space characters.
void TrimString(std::string& text);
void TrimString(std::wstring& text);

// True when `what` occurs in `text`, ignoring case. False when either is
// empty or `what` is longer.
bool ContainsNoCase(std::wstring_view text, std::wstring_view what);

// True when `what` occurs in `text` exactly at `index` (case-sensitive).
// False when either is empty or `text` is too short.
bool EqualsAt(std::wstring_view text, std::size_t index, std::wstring_view what);

// -1, 0 or 1. A shorter text is smaller than a longer one whatever its
// characters; texts of equal length compare their upper-case forms.
int CompareNoCase(std::wstring_view a, std::wstring_view b);

// Splits `text` at every `delimiter`, leaving out empty pieces. An empty or
// too long delimiter gives the whole text as the one piece.
void SplitString(std::wstring_view text, std::wstring_view delimiter, std::vector<std::wstring>& pieces);

// True for an optional sign followed by at least one digit and digits only.
bool IsIntegerText(const wchar_t* text);
bool IsIntegerText(std::wstring_view text);

} // namespace tarvell::util
