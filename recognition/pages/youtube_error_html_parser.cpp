/*
 * Finds an error message in a watch page by tracking a few div regions while the HTML tokenizer
 * walks the text. OnElementBegin opens at most one region per div, for the first rule of kRules
 * whose attribute matches, and counts nested divs. OnElementEnd closes a region when its depth
 * falls to zero and takes its text, stripped of tags, as the error. The first region that yields
 * text sets the code. m_text holds the page view during Parse so that region offsets can be read
 * back.
 */
#include "recognition/pages/youtube_error_html_parser.h"

#include <algorithm>

#include "core/util/text_utils.h"
#include "recognition/html/html_text.h"

namespace tarvell::dwnld::youtube {

namespace {

// One div test: the attribute must contain the text. A code of 0 marks the region that only gates
// the video-info region.
struct TRegionRule {
    std::wstring_view attribute;
    std::wstring_view contains;
    int code;
};

// In the order in which a beginning "div" is tested.
constexpr TRegionRule kRules[] = {
    {L"id", L"verify-details", CYoutubeErrorHtmlParser::kCodeRegistration},
    {L"id", L"verify-actions", CYoutubeErrorHtmlParser::kCodeRegistration},
    {L"id", L"unavailable-message", CYoutubeErrorHtmlParser::kCodeNotAvailable},
    {L"id", L"error-box", CYoutubeErrorHtmlParser::kCodeNotAvailable},
    {L"id", L"content-container", 0},
    {L"class", L"video-info", CYoutubeErrorHtmlParser::kCodeRegistration},
    {L"class", L"yt-alert-message", CYoutubeErrorHtmlParser::kCodeNotAvailable},
};

// The regions read when a "div" ends, in this order; the content container
// is never closed.
constexpr int kEndOrder[] = {0, 1, 2, 3, 5, 6};

// Tag names compare without case, so "DIV" counts as well.
bool IsDiv(const std::wstring& name) { return tarvell::util::CompareNoCase(name, L"div") == 0; }

} // namespace

CYoutubeErrorHtmlParser::~CYoutubeErrorHtmlParser() { Stop(); }

void CYoutubeErrorHtmlParser::Stop()
{
    CParserBase::Stop();
    m_parser.Stop();
    m_text.Set(std::wstring_view());
}

bool CYoutubeErrorHtmlParser::Parse(const wchar_t* text)
{
    return Parse(text != nullptr ? std::wstring_view(text) : std::wstring_view());
}

bool CYoutubeErrorHtmlParser::Parse(std::wstring_view text)
{
    if (!BeginParse())
        return false;
    CBusyScope busy(*this);
    // Reset before the empty test, so an empty text reports code 0 and no text.
    m_code = 0;
    m_errorText.clear();
    if (text.empty())
        return true;
    m_text.Set(text);
    // Each region starts unopened and unclosed, so every region can open once per page.
    for (TRegion& region : m_regions)
        region = TRegion();
    m_parser.Parse(text, this);
    // An error text that contains " Flash Player " is dropped along with its code, so such a page
    // reports no error.
    if (!m_errorText.empty() && m_errorText.find(L" Flash Player ") != std::wstring::npos) {
        m_code = 0;
        m_errorText.clear();
    }
    // The view is released so the holder keeps no reference to the caller's text past this call.
    m_text.Set(std::wstring_view());
    return true;
}

void CYoutubeErrorHtmlParser::GetError(int& code, std::wstring& text) const
{
    code = m_code;
    text = m_errorText;
}

void CYoutubeErrorHtmlParser::OnDocumentBegin(std::wstring_view)
{
    // The tokenizer clears its stop flag when its scan starts; a stop that
    // came after Parse began but before that is still ours to pass on.
    if (IsStopped())
        m_parser.Stop();
}

void CYoutubeErrorHtmlParser::OnDocumentEnd() {}

void CYoutubeErrorHtmlParser::OnElementBegin(int64_t, int64_t tagEnd, const std::wstring& name,
                                             tarvell::html::CHtmlAttributeProvider* attributes)
{
    if (!IsDiv(name))
        return;
    // Every nested div, matching or not, deepens each open region, so the region's own end tag
    // brings its depth back to 0.
    for (TRegion& region : m_regions) {
        if (region.open && !region.closed)
            ++region.depth;
    }
    if (attributes == nullptr)
        return;
    // Only the first rule whose attribute matches is tried. If that region is already open or
    // closed, the div opens nothing.
    for (int i = 0; i < kRegionCount; ++i) {
        if (attributes->FindPairContaining(kRules[i].attribute, kRules[i].contains) < 0)
            continue;
        TRegion& region = m_regions[i];
        // The video-info region opens only while the content-container region is open.
        const bool allowed = i != kVideoInfo || m_regions[kContentContainer].open;
        if (!region.open && !region.closed && allowed) {
            region.open = true;
            region.depth = 1;
            // The region's text is taken from just after the opening tag's end offset.
            region.start = tagEnd;
        }
        break;
    }
}

void CYoutubeErrorHtmlParser::OnElementEnd(int64_t tagStart, int64_t, const std::wstring& name)
{
    if (!IsDiv(name))
        return;
    // Example: an error-box div holding one inner div reaches depth 2. The inner end brings it to
    // 1, and its own end brings it to 0 and closes it.
    for (int i : kEndOrder) {
        TRegion& region = m_regions[i];
        if (!region.open || region.closed)
            continue;
        if (--region.depth > 0)
            continue;
        region.closed = true;
        region.open = false;
        region.depth = 0;
        region.end = tagStart;
        const bool allowed = i != kVideoInfo || m_regions[kContentContainer].open;
        // Once a code is set, later regions still close, but their text is not read.
        if (m_code != 0 || !allowed || IsStopped())
            continue;
        std::wstring text = ExtractRegionText(m_text.Get(), region.start, region.end);
        if (!text.empty()) {
            m_code = kRules[i].code;
            m_errorText = std::move(text);
        }
    }
}

std::wstring CYoutubeErrorHtmlParser::ExtractRegionText(std::wstring_view page, int64_t start, int64_t end)
{
    if (start < 0 || end < 0 || end < start || page.empty() || end <= start + 1)
        return {};
    const auto first = static_cast<std::size_t>(start + 1);
    if (first >= page.size())
        return {};
    // count stops at end, or at the page's end when the offsets run past it.
    const std::size_t count = std::min(static_cast<std::size_t>(end - start - 1), page.size() - first);
    std::wstring text = tarvell::html::StripHtmlTags(page.substr(first, count));
    tarvell::html::CleanHtmlText(text);
    std::replace(text.begin(), text.end(), L'\r', L' ');
    std::replace(text.begin(), text.end(), L'\n', L' ');
    tarvell::html::CollapseBlanks(text);
    tarvell::util::TrimString(text);
    // Cut to kMaxTextLength - 4, so that after " ..." the text is at most kMaxTextLength long;
    // trimming blanks can make it shorter.
    if (text.size() > kMaxTextLength) {
        text.resize(kMaxTextLength - 4);
        // A blank at the cut would stand twice before the ellipsis.
        while (!text.empty() && text.back() == L' ')
            text.pop_back();
        text += L" ...";
    }
    return text;
}

} // namespace tarvell::dwnld::youtube
