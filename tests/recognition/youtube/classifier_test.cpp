/*
 * Table-driven checks of the single-video classifier and the URL helpers of the youtube module. An
 * accepted address must return 0, set type 100 and flag 1, and come back in one canonical watch
 * form. A rejected address must return a result with module code 12000 and system code 0. It
 * leaves the out values untouched unless it got past the host and path test. The helpers are
 * checked for trimming and decoding, and for leaving their output unchanged when they return
 * false.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "recognition/dwnld/dwnld_codes.h"
#include "recognition/youtube/youtube_single_video_url_classifier.h"
#include "recognition/youtube/youtube_url.h"

using tarvell::dwnld::CYoutubeSingleVideoUrlClassifier;
using tarvell::dwnld::TUrlTypeInfo;
using namespace tarvell::dwnld::youtube;

TEST(YoutubeClassifier, AcceptedAndCanonical)
{
    struct Case { const wchar_t* url; const wchar_t* normalized; } cases[] = {
        {L"http://www.youtube.com/watch?v=abcDEF12345&feature=related", L"http://www.youtube.com/watch?v=abcDEF12345"},
        {L"https://m.youtube.com/watch?feature=x&v=a_b-9", L"http://www.youtube.com/watch?v=a_b-9"},
        {L"youtube.com/watch?v=abc", L"http://www.youtube.com/watch?v=abc"},
        {L"http://www.youtube.com/view_play_list?p=XYZ&v=abc", L"http://www.youtube.com/watch?v=abc"},
        {L"http://www.youtube.com/view_play_list?v=abc", L"http://www.youtube.com/watch?v=abc"},
        // the parameter encoded twice is still found
        {L"http://www.youtube.com/watch%253Fv%253Dabc", L"http://www.youtube.com/watch?v=abc"},
        // an encoded "&" in the raw query: the decoded form gives the id
        {L"http://www.youtube.com/watch?v=abc%26x%3D1", L"http://www.youtube.com/watch?v=abc"},
        // the raw query comes first: the encoded v inside another value is not taken
        {L"http://www.youtube.com/watch?next=%3Fv%3Devil&v=good", L"http://www.youtube.com/watch?v=good"},
        // the id ends at its first character outside the id alphabet
        {L"https://www.youtube.com/watch?v=abcDEF12345#t=42", L"http://www.youtube.com/watch?v=abcDEF12345"},
        {L"https://www.youtube.com/watch?v=abcDEF12345/", L"http://www.youtube.com/watch?v=abcDEF12345"},
        {L"http://www.youtube.com/watch?v=ab#frag", L"http://www.youtube.com/watch?v=ab"},
        {L"http://www.youtube.com/watch?v=abc/../../x", L"http://www.youtube.com/watch?v=abc"},
        {L"http://www.youtube.com/watch?v=abc%22%3E%3Cscript%3E", L"http://www.youtube.com/watch?v=abc"},
        {L"http://www.youtube.com/watch?v=ab%0D%0AHost:%20x", L"http://www.youtube.com/watch?v=ab"},
        {L"http://www.youtube.com/watch?v=abc%2523x", L"http://www.youtube.com/watch?v=abc"},
        // a wholly valid id in a decoded form wins over a cut one
        {L"http://www.youtube.com/watch?v=a%62c", L"http://www.youtube.com/watch?v=abc"},
        // an empty id leaves the address as given
        {L"http://www.youtube.com/watch?v=", L"http://www.youtube.com/watch?v="},
        {L"http://www.youtube.com/watch?v=%20&x=1", L"http://www.youtube.com/watch?v=%20&x=1"},
    };
    // One classifier serves every case, so no state may carry over between calls.
    CYoutubeSingleVideoUrlClassifier classifier;
    for (const auto& c : cases) {
        // Preset to 1 so EXPECT_EQ(r, 0u) proves Classify wrote the result.
        TResult r = 1;
        std::wstring normalized;
        TUrlTypeInfo info;
        EXPECT_EQ(classifier.Classify(r, c.url, normalized, info), 0u) << c.url;
        EXPECT_EQ(r, 0u) << c.url;
        EXPECT_EQ(normalized, c.normalized) << c.url;
        // Every accepted address gets type 100 and flag 1.
        EXPECT_EQ(info.typeId, 100);
        EXPECT_EQ(info.flag, 1);
    }
}

TEST(YoutubeClassifier, RejectedWith12000)
{
    // passesStep2 marks inputs that get past the host and path test. For those, normalized is the
    // input unchanged and typeId is 100 even though the call fails on the id. For the others,
    // normalized and info keep their preset values. Host matching is case-sensitive, and so is the
    // "v" key.
    struct Case { const wchar_t* url; bool passesStep2; } cases[] = {
        {L"http://vimeo.com/watch?v=abc", false},
        {L"http://www.youtube.com/user/abc", false},
        {L"http://www.youtube.com/view_play_list?p=XYZ", false},
        {L"http://www.youtube.com/view_play_list?p=XYZ&vv=1", false},
        {L"HTTP://WWW.YOUTUBE.COM/WATCH?V=abc", false},
        {L"", false},
        {L"http://www.youtube.com/watch?feature=player", true},
        {L"http://www.youtube.com/watch?V=abc", true},
        // ids that do not begin with the id alphabet never reach a request
        {L"http://www.youtube.com/watch?v=\u00e9t\u00e9", true},
        {L"http://www.youtube.com/watch?v=%22%3E%3Cscript%3E", true},
        {L"http://www.youtube.com/watch?v=#t=42", true},
        {L"http://www.youtube.com/watch?v=/abc", true},
    };
    // nor does an id longer than any the site uses
    const std::wstring longId = L"http://www.youtube.com/watch?v=" + std::wstring(65, L'a');
    // The 65-character id is rejected, so the length limit is below 65. A fragment does not help,
    // because cutting at "#" still leaves 65 characters.
    const std::wstring longCut = longId + L"#t=1";
    // These cases hold raw pointers into longId and longCut, so both strings must outlive the
    // loop.
    const Case longCases[] = {{longId.c_str(), true}, {longCut.c_str(), true}};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(longCases), std::end(longCases));
    CYoutubeSingleVideoUrlClassifier classifier;
    for (const auto& c : all) {
        // r, normalized and info are preset so the checks can tell whether Classify wrote to each.
        TResult r = 0;
        std::wstring normalized = L"untouched";
        TUrlTypeInfo info{7, 7};
        const TResult ret = classifier.Classify(r, c.url, normalized, info);
        // On rejection the return value is the same value written to r.
        EXPECT_EQ(ret, r) << c.url;
        EXPECT_EQ(GetModuleCode(r), 12000u) << c.url;
        EXPECT_EQ(GetSystemCode(r), 0u) << c.url;
        if (c.passesStep2) {
            EXPECT_EQ(normalized, c.url) << c.url;
            EXPECT_EQ(info.typeId, 100) << c.url;
        } else {
            EXPECT_EQ(normalized, L"untouched") << c.url;
            EXPECT_EQ(info.typeId, 7) << c.url;
        }
    }
}

TEST(YoutubeUrl, VideoIdAndWatchUrl)
{
    std::wstring id = L"untouched";
    EXPECT_FALSE(GetVideoIdFromUrl(L"http://h/watch", id));
    EXPECT_EQ(id, L"untouched");
    // The value is percent-decoded and trimmed: "%20abc%20" becomes " abc " and then "abc".
    EXPECT_TRUE(GetVideoIdFromUrl(L"http://h/watch?v=%20abc%20", id));
    EXPECT_EQ(id, L"abc");

    std::wstring url = L"untouched";
    // A blank id gives false and leaves url alone. A padded one is trimmed before the watch URL is
    // built.
    EXPECT_FALSE(MakeWatchUrl(L"  ", url));
    EXPECT_EQ(url, L"untouched");
    EXPECT_TRUE(MakeWatchUrl(L" x_1 ", url));
    EXPECT_EQ(url, L"http://www.youtube.com/watch?v=x_1");
}

TEST(YoutubeUrl, FindSiteAddress)
{
    struct Case { const wchar_t* text; bool ok; const wchar_t* url; } cases[] = {
        {L"see www.youtube.com/watch?v=abc, thanks", true, L"http://www.youtube.com/watch?v=abc"},
        {L"youtube.com/watch?v=abc", true, L"http://www.youtube.com/watch?v=abc"},
        {L"http://m.youtube.com/watch?v=x", true, L"http://www.youtube.com/watch?v=x"},
        {L"ttp://www.youtube.com/a b", true, L"http://www.youtube.com/a"},
        {L"http://www.youtube.com/a\r\nnext", true, L"http://www.youtube.com/a"},
        {L"a youtube.com/x then http://www.youtube.com/y", true, L"http://www.youtube.com/y"},
        {L"utube.com/z", true, L"http://www.youtube.com/z"},
        {L"http://www.youtube.com", true, L"http://www.youtube.com"},
        {L"tube.com/z", false, L"untouched"},
        {L"YOUTUBE.COM/z", false, L"untouched"},
        {L"", false, L"untouched"},
    };
    for (const auto& c : cases) {
        std::wstring url = L"untouched";
        // When the call returns false, url must stay "untouched".
        EXPECT_EQ(FindSiteAddress(c.text, url), c.ok) << c.text;
        EXPECT_EQ(url, c.url) << c.text;
    }
}
