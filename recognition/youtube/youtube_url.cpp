#include "recognition/youtube/youtube_url.h"

#include "core/util/text_utils.h"
#include "recognition/dwnld/url_text.h"

namespace tarvell::dwnld::youtube {

namespace {

bool IsIdCharacter(wchar_t ch)
{
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || (ch >= L'0' && ch <= L'9') || ch == L'_' ||
           ch == L'-';
}

} // namespace

bool IsValidVideoId(const std::wstring& id)
{
    for (wchar_t ch : id)
        if (!IsIdCharacter(ch))
            return false;
    return true;
}

bool GetVideoIdFromUrl(const std::wstring& url, std::wstring& id)
{
    // Raw first: decoding could turn an encoded "&v=" inside another
    // parameter's value into a parameter of its own.
    std::wstring forms[3];
    bool found[3] = {false, false, false};
    std::wstring form = url;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0) {
            std::wstring decoded;
            if (!tarvell::dwnld::PercentDecodeOnce(form, decoded))
                break; // nothing more to decode: later forms equal this one
            form.swap(decoded);
        }
        std::wstring value;
        if (!tarvell::dwnld::GetQueryParam(form, L"v", value))
            continue;
        tarvell::util::TrimString(value);
        if (IsValidVideoId(value) && value.size() <= kMaxVideoIdLength) {
            id = value;
            return true;
        }
        forms[pass] = std::move(value);
        found[pass] = true;
    }
    // A value followed by a fragment, a slash or other text users paste:
    // the id is its leading run of id characters.
    for (int pass = 0; pass < 3; ++pass) {
        if (!found[pass])
            continue;
        const std::wstring& value = forms[pass];
        std::size_t length = 0;
        while (length < value.size() && IsIdCharacter(value[length]))
            ++length;
        if (length > 0 && length <= kMaxVideoIdLength) {
            id = value.substr(0, length);
            return true;
        }
    }
    return false;
}

bool MakeWatchUrl(const std::wstring& id, std::wstring& url)
{
    std::wstring trimmed = id;
    tarvell::util::TrimString(trimmed);
    if (trimmed.empty())
        return false;
    url = std::wstring(kCanonicalPrefix) + L"/watch?v=" + trimmed;
    return true;
}

bool FindSiteAddress(const std::wstring& text, std::wstring& url)
{
    if (text.empty())
        return false;
    const std::wstring prefix = kCanonicalPrefix;
    // The prefix and its tails, longest first, down to the domain without
    // its first two letters.
    const std::size_t shortest = std::wstring(kSiteDomain).size() - 2;
    for (std::size_t skip = 0; prefix.size() - skip >= shortest; ++skip) {
        const std::wstring search = prefix.substr(skip);
        const std::size_t at = text.find(search);
        if (at == std::wstring::npos)
            continue;
        std::size_t end = at + search.size();
        while (end < text.size() && text[end] != L' ' && text[end] != L'\r' && text[end] != L'\n' &&
               text[end] != L',')
            ++end;
        url = prefix.substr(0, skip) + text.substr(at, end - at);
        return true;
    }
    return false;
}

} // namespace tarvell::dwnld::youtube
