// The pasted URL list and the video-site classifier on any pasted text.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/sys/result.h"
#include "core/util/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "recognition/dwnld/dwnld_codes.h"
#include "recognition/dwnld/url_list.h"
#include "recognition/youtube/youtube_single_video_url_classifier.h"
#include "recognition/youtube/youtube_url.h"

using namespace tarvell::dwnld;

namespace {

// A failed classification must give exactly the unknown-address result. A successful one either
// hands the address on unchanged or gives the canonical watch address followed by a valid id.
void CheckClassified(const std::wstring& url)
{
    CYoutubeSingleVideoUrlClassifier classifier;
    // Result and output start at values Classify never gives, so the checks see whether Classify
    // writes them; its return value must equal what it stored.
    TResult result = 1;
    std::wstring normalized = L"unset";
    TUrlTypeInfo type;
    FUZZ_CHECK(classifier.Classify(result, url, normalized, type) == result);
    if (result != 0) {
        FUZZ_CHECK(result == MakeResult(kModUnknownUrl, 0));
        return;
    }
    const std::wstring watch = std::wstring(youtube::kCanonicalPrefix) + L"/watch?v=";
    if (normalized == url)
        return; // an address without an id is handed on as given
    FUZZ_CHECK(normalized.rfind(watch, 0) == 0);
    const std::wstring id = normalized.substr(watch.size());
    // The id after "watch?v=" must be non-empty, valid and no longer than the id limit.
    FUZZ_CHECK(!id.empty() && youtube::IsValidVideoId(id) && id.size() <= youtube::kMaxVideoIdLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));
    CUrlList list;
    TResult result = 1;
    // Parse must report the same code it stores.
    FUZZ_CHECK(list.Parse(result, text) == result);
    // Parse either succeeds or reports that no address is defined; no other code may come out.
    FUZZ_CHECK(result == 0 || result == MakeResult(kModUrlNotDefined, 0));
    // Each address stands on a line of its own, so "a\nb" can give at most two addresses.
    FUZZ_CHECK(list.GetCount() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n')) + 1);
    for (const std::wstring& url : list.GetUrls()) {
        FUZZ_CHECK(url.rfind(L"http://", 0) == 0);
        FUZZ_CHECK(url.find(L'\n') == std::wstring::npos);
        FUZZ_CHECK(fuzz::IsTrimmed(url));
        CheckClassified(url);
    }
    // The whole pasted text is classified too, with its line breaks and blanks.
    CheckClassified(text);

    std::wstring found = L"unset";
    // On failure, found must keep its "unset" value; on success it is a single http address with
    // no blank, line break or comma in it.
    if (youtube::FindSiteAddress(text, found)) {
        FUZZ_CHECK(found.rfind(L"http://", 0) == 0);
        FUZZ_CHECK(found.find_first_of(L" \r\n,") == std::wstring::npos);
    } else {
        FUZZ_CHECK(found == L"unset");
    }
    return 0;
}
