/*
 * Pulls a video's title, description, thumbnail address and page address out of watch-page HTML.
 * The constructor builds the pattern tree once, and each Parse hands it to the catcher. The
 * catcher calls OnPatternBegin with the matched element's attributes and then OnPatternValue with
 * each captured value. OnPatternValue cleans the value, applies the per-page first-meta flags and
 * writes one field of the locked item. Stop reaches both the base stop flag and the catcher.
 */
#include "recognition/pages/watch_page_info_parser.h"

#include <mutex>

#include "core/util/text_utils.h"
#include "download/http/url_helpers.h"
#include "recognition/html/html_text.h"
#include "recognition/youtube/youtube_url.h"

namespace tarvell::dwnld::youtube {

using tarvell::html::CHtmlAttributeProvider;
using tarvell::html::THtmlAttributeTest;
using tarvell::html::THtmlPattern;

namespace {

constexpr int kContains = THtmlAttributeTest::kCompareContains;
constexpr int kEqual = THtmlAttributeTest::kCompareEqual;
constexpr int kFlagsElement = THtmlPattern::kPatternOn;
constexpr int kFlagsText = THtmlPattern::kPatternOn | THtmlPattern::kInnerText;
constexpr int kFlagsCapture = THtmlPattern::kPatternOn | THtmlPattern::kCaptureValues;

// Uses a "contains" test, so the og:image meta also matches longer properties such as
// "og:image:width". The value comes from the content attribute.
THtmlPattern Meta(const wchar_t* name, const wchar_t* value, int id)
{
    return THtmlPattern{0, kFlagsCapture, L"meta",
                        {THtmlAttributeTest::Filter(name, value, kContains),
                         THtmlAttributeTest::Capture(id, L"content")},
                        {}};
}

} // namespace

std::vector<THtmlPattern> CYoutubeSingleVideoInfoHtmlParser::MakePatterns()
{
    using P = CYoutubeSingleVideoInfoHtmlParser;
    // The head children hold the title text and the metas. The thumbnail link counts only inside a
    // body div whose id contains "content".
    THtmlPattern head{0, kFlagsElement, L"head", {}, {}};
    head.children.push_back(THtmlPattern{P::kTitleText, kFlagsText, L"title", {}, {}});
    head.children.push_back(Meta(L"property", L"og:url", P::kOgUrl));
    head.children.push_back(Meta(L"property", L"og:image", P::kOgImage));
    head.children.push_back(Meta(L"property", L"og:description", P::kOgDescription));
    head.children.push_back(Meta(L"name", L"description", P::kDescriptionMeta));
    head.children.push_back(Meta(L"property", L"og:title", P::kOgTitle));
    head.children.push_back(Meta(L"property", L"title", P::kTitleMeta));

    // Unlike the metas, itemprop must equal "thumbnailUrl" exactly.
    THtmlPattern link{0, kFlagsCapture, L"link",
                      {THtmlAttributeTest::Filter(L"itemprop", L"thumbnailUrl", kEqual),
                       THtmlAttributeTest::Capture(P::kThumbnailLink, L"href")},
                      {}};
    THtmlPattern content{0, kFlagsElement, L"div", {THtmlAttributeTest::Filter(L"id", L"content", kContains)}, {}};
    content.children.push_back(std::move(link));
    THtmlPattern body{0, kFlagsElement, L"body", {}, {}};
    body.children.push_back(std::move(content));
    return {std::move(head), std::move(body)};
}

std::wstring CYoutubeSingleVideoInfoHtmlParser::MakePageAddress(std::wstring_view value)
{
    std::wstring address(value);
    tarvell::util::TrimString(address);
    // An empty or blank address stays empty, and OnPatternValue drops empty results.
    if (address.empty())
        return address;
    // "/vi/x.jpg" would otherwise become "http://vi/x.jpg".
    if (address[0] == L'/' && (address.size() == 1 || address[1] != L'/'))
        address.insert(0, kCanonicalPrefix);
    // Runs on every non-empty address, including one that begins with "//", which gets no prefix.
    tarvell::http::NormalizeUrl(address);
    return address;
}

// The tree is built once per parser and reused by every Parse.
CYoutubeSingleVideoInfoHtmlParser::CYoutubeSingleVideoInfoHtmlParser() : m_patterns(MakePatterns()) {}

CYoutubeSingleVideoInfoHtmlParser::~CYoutubeSingleVideoInfoHtmlParser() { Stop(); }

void CYoutubeSingleVideoInfoHtmlParser::Stop()
{
    // Sets the flag that IsStopped reads, then stops the catcher's running scan.
    CParserBase::Stop();
    m_catcher.Stop();
}

bool CYoutubeSingleVideoInfoHtmlParser::Parse(const wchar_t* text)
{
    // A null pointer is read as an empty text, which clears the item and returns true.
    return Parse(text != nullptr ? std::wstring_view(text) : std::wstring_view());
}

bool CYoutubeSingleVideoInfoHtmlParser::Parse(std::wstring_view text)
{
    // The busy test comes first, so a second caller never clears the item of
    // a parse that is still running.
    if (!BeginParse())
        return false;
    CBusyScope busy(*this);
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<TMediaItem>> lock(m_item);
        // Cleared under the same lock that every write and GetItem use.
        m_item.Value().Clear();
    }
    if (text.empty())
        return true;
    // Reset for each page, so the first og:description, og:image and og:url of every page are
    // taken.
    m_ogDescriptionTaken = m_ogImageTaken = m_ogUrlTaken = false;
    m_catcher.SetPatterns(m_patterns);
    // Returns true whether the scan finished or was stopped; the item then holds whatever the
    // callbacks wrote.
    m_catcher.Parse(text, this);
    return true;
}

void CYoutubeSingleVideoInfoHtmlParser::GetItem(TMediaItem& item) const { item = m_item.Get(); }

void CYoutubeSingleVideoInfoHtmlParser::OnDocumentBegin(std::wstring_view)
{
    // The tokenizer clears its stop flag when its scan starts; a stop that
    // came after Parse began but before that is still ours to pass on.
    if (IsStopped())
        m_catcher.Stop();
}

void CYoutubeSingleVideoInfoHtmlParser::OnDocumentEnd() {}

void CYoutubeSingleVideoInfoHtmlParser::OnPatternBegin(int, CHtmlAttributeProvider* attributes)
{
    // The values of a match follow its begin at once.
    m_property.clear();
    // Cleared first, so a property from an earlier element never carries over to this one.
    if (attributes != nullptr)
        attributes->GetValue(attributes->FindName(L"property"), m_property);
}

bool CYoutubeSingleVideoInfoHtmlParser::IsAddressProperty(int id) const
{
    // The og:image pattern also fits "og:image:width" or "og:image:type",
    // whose contents are no addresses.
    auto is = [this](const wchar_t* name) { return tarvell::util::CompareNoCase(m_property, name) == 0; };
    // Example: the property "OG:Image:Secure_Url" passes and "og:image:width" does not. The
    // thumbnail link has no such check.
    if (id == kOgImage)
        return is(L"og:image") || is(L"og:image:url") || is(L"og:image:secure_url");
    if (id == kOgUrl)
        return is(L"og:url");
    return true;
}

void CYoutubeSingleVideoInfoHtmlParser::OnPatternEnd(int) {}

void CYoutubeSingleVideoInfoHtmlParser::OnPatternValue(int id, const std::wstring& text)
{
    if (IsStopped()) {
        // A stop that came while the scan was starting still ends it.
        m_catcher.Stop();
        return;
    }
    std::wstring prepared;
    switch (id) {
    case kTitleText:
    case kOgTitle:
    case kTitleMeta:
    case kOgDescription:
    case kDescriptionMeta:
        tarvell::html::MakeFileNameFromTitle(prepared, text);
        break;
    case kOgImage:
    case kThumbnailLink:
    case kOgUrl:
        if (!IsAddressProperty(id))
            return;
        prepared = MakePageAddress(text);
        break;
    default:
        return;
    }
    if (prepared.empty())
        return;
    // The flag is set only after a non-empty value, so an empty first og:image does not block a
    // later one.
    bool* taken = id == kOgDescription ? &m_ogDescriptionTaken
                : id == kOgImage     ? &m_ogImageTaken
                : id == kOgUrl       ? &m_ogUrlTaken
                                     : nullptr;
    if (taken != nullptr) {
        if (*taken)
            return;
        *taken = true;
    }
    // The lock covers just this one field write.
    std::lock_guard<tarvell::sys::CSafeDataHolder<TMediaItem>> lock(m_item);
    TMediaItem& item = m_item.Value();
    // The <title> text always overwrites, while og:title and the title meta fill only an empty
    // title. og:description overwrites, and name=description fills only an empty description.
    // og:image and the thumbnail link both overwrite, so whichever is reported last stays.
    switch (id) {
    case kTitleText:
        item.title = std::move(prepared);
        break;
    case kOgTitle:
    case kTitleMeta:
        if (item.title.empty())
            item.title = std::move(prepared);
        break;
    case kOgDescription:
        item.description = std::move(prepared);
        break;
    case kDescriptionMeta:
        if (item.description.empty())
            item.description = std::move(prepared);
        break;
    case kOgImage:
    case kThumbnailLink:
        item.thumbnailUrl = std::move(prepared);
        break;
    case kOgUrl:
        item.pageUrl = std::move(prepared);
        break;
    default:
        break;
    }
}

} // namespace tarvell::dwnld::youtube
