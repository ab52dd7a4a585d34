#pragma once
// Addresses of the video site: the video id of an address, the canonical
// watch address of an id, and finding a site address in free text.
#include <cstddef>
#include <string>

namespace tarvell::dwnld::youtube {

// The site's domain as the code searches for it, and its host.
inline constexpr const wchar_t* kSiteDomain = L"youtube.com";
inline constexpr const wchar_t* kSiteHost = L"www.youtube.com";
// "http://" followed by the host.
inline constexpr const wchar_t* kCanonicalPrefix = L"http://www.youtube.com";

// True for a video id the site can have: only A-Z, a-z, 0-9, "_" and "-"
// (the empty id counts too: it means "no id given").
bool IsValidVideoId(const std::wstring& id);

// The longest id the site could use; its ids have 11 characters.
inline constexpr std::size_t kMaxVideoIdLength = 64;

// The "v" parameter of the address, trimmed. It is looked for in the address
// as given first, then after one and after two passes of percent-decoding;
// the first form that holds the parameter with a valid id wins (an empty
// value counts: the address is then kept as given). When no form holds a
// wholly valid id, the id ends at its first character outside the id
// alphabet, as in "?v=ID#t=42" or "?v=ID/", taken from the first form where
// that leaves one. False when every form leaves it empty or longer than any
// id the site uses, so an id is never taken into a request address
// unchecked.
bool GetVideoIdFromUrl(const std::wstring& url, std::wstring& id);

// The canonical watch address of the trimmed id; false (output untouched)
// when the id is empty after trimming.
bool MakeWatchUrl(const std::wstring& id, std::wstring& url);

// The first site address in the text, completed to start with the canonical
// prefix, up to the first blank, carriage return, line feed or comma. The
// longest form of the prefix found anywhere in the text decides. False
// (output untouched) when the text holds none.
bool FindSiteAddress(const std::wstring& text, std::wstring& url);

} // namespace tarvell::dwnld::youtube
