/*
 * Decides whether an address is a single-video page of the site and, if so, rewrites it to the
 * canonical watch address of its video id. GetVideoIdFromUrl extracts the id and MakeWatchUrl
 * builds the address. A result of zero is success, and kModUnknownUrl is the refusal.
 */
#include "recognition/youtube/youtube_single_video_url_classifier.h"

#include "recognition/dwnld/dwnld_codes.h"
#include "recognition/youtube/youtube_url.h"

namespace tarvell::dwnld {

namespace {
bool Contains(const std::wstring& text, const wchar_t* what)
{
    return text.find(what) != std::wstring::npos;
}
} // namespace

TResult CYoutubeSingleVideoUrlClassifier::Classify(TResult& result, const std::wstring& url,
                                                   std::wstring& normalizedUrl, TUrlTypeInfo& typeInfo)
{
    // Zero is the success value; only the two refusals below replace it.
    result = 0;
    // The matching is plain substring search. For example, "/watch" anywhere in the address
    // qualifies. "/view_play_list" qualifies only together with a "v" parameter written after "&"
    // or "?".
    const bool isVideoPage =
        Contains(url, youtube::kSiteDomain) &&
        (Contains(url, L"/watch") ||
         (Contains(url, L"/view_play_list") && (Contains(url, L"&v=") || Contains(url, L"?v="))));
    if (!isVideoPage) {
        result = MakeResult(kModUnknownUrl, 0);
        return result;
    }
    // The address and the type info are filled in before the id is checked, so they stay set even
    // when the id check then refuses the address.
    normalizedUrl = url;
    typeInfo.typeId = kTypeIdSingleVideo;
    typeInfo.flag = 1;

    std::wstring id;
    if (!youtube::GetVideoIdFromUrl(normalizedUrl, id)) {
        result = MakeResult(kModUnknownUrl, 0);
        return result;
    }
    // An empty id keeps the address as it was given.
    youtube::MakeWatchUrl(id, normalizedUrl);
    return result;
}

} // namespace tarvell::dwnld
