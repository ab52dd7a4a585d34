#pragma once
// Turning raw page text (an attribute value, an element's inner text) into
// plain text: character references and "\u" escapes, tags, runs of blanks,
// and the stricter form used for titles. Pure functions, linear in the text.
//
// Decoded values that are zero, surrogates or beyond U+10FFFF become U+FFFD;
// values above U+FFFF are kept whole (wchar_t holds any code point here).
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvell::html {

constexpr wchar_t kReplacementChar = 0xFFFD;

// Number of named references the decoder knows (the HTML 4.01 sets).
size_t GetHtmlEntityCount();

// Decodes one character reference at the start of the text. On success the
// character is in `ch` and `position` is the index of its ";".
bool DecodeHtmlCharRef(std::wstring_view text, wchar_t& ch, size_t& position);

// Replaces every character reference of at most 8 characters ("&" and ";"
// included), in place.
void DecodeHtmlEntities(std::wstring& text);

// Replaces every "\uXXXX" (or "\UXXXX") escape whose value is below 256.
void DecodeUnicodeEscapes(std::wstring& text);

// Replaces every run of two or more spaces by one space (only U+0020).
void CollapseBlanks(std::wstring& text);

// Decodes escapes and references, trims and collapses blanks, in place.
void CleanHtmlText(std::wstring& text);

// The form used for titles and descriptions: decoded, without tags, without
// the characters a file name cannot hold (\ / : * ? " < > |) and without
// control characters, without trailing full stops, blanks collapsed and
// trimmed.
void MakeFileNameFromTitle(std::wstring& out, std::wstring_view source);

// Removes tags in one pass, keeping the words on both sides of a tag apart
// by one blank.
std::wstring StripHtmlTags(std::wstring_view text);

} // namespace tarvell::html
