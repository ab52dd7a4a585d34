/*
 * Adapts tokenizer events into element begin and end events and serves as the attribute provider
 * for the start tag being reported. OnStartTag opens a pending tag and empties the attribute list,
 * OnAttribute fills it while that tag is pending, and OnStartTagEnd reports the element with
 * itself as provider. End tags go through OnEndTag, then OnEndTagEnd. Along the way it closes void
 * elements at once, closes an open head when body starts, and closes a still-open start element
 * when a different end tag follows. The flags reset in Parse carry this state between the calls.
 */
#include "recognition/html/html_event_based_kelm_parser.h"

#include <array>

#include "core/util/text_utils.h"

namespace tarvell::html {
namespace {

using util::CompareNoCase;
using util::ContainsNoCase;

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) { return CompareNoCase(a, b) == 0; }

template <size_t N>
bool IsOneOf(std::wstring_view name, const std::array<std::wstring_view, N>& names)
{
    for (std::wstring_view n : names) {
        if (EqualsNoCase(name, n))
            return true;
    }
    return false;
}

// Compared ignoring letter case, so "BR" and "Img" count as void.
constexpr std::array<std::wstring_view, 18> kVoidElements = {
    L"area", L"base", L"basefont", L"bgsound", L"br", L"col", L"embed", L"frame", L"hr",
    L"img", L"input", L"keygen", L"link", L"meta", L"param", L"source", L"track", L"wbr"};


} // namespace

bool IsVoidElement(std::wstring_view name) { return IsOneOf(name, kVoidElements); }

CHtmlEventBasedKelmParser::~CHtmlEventBasedKelmParser() { m_tokenizer.Stop(); }

void CHtmlEventBasedKelmParser::Parse(std::wstring_view text, CHtmlKelmParserCallback* client)
{
    if (client == nullptr)
        return;
    m_busy.Set(true);
    m_client = client;
    // A previous Parse stopped midway may have left any of these set.
    m_attributes.clear();
    m_tagPosition = -1;
    m_lastStartName.clear();
    m_lastStartOpen = false;
    m_headOpen = false;
    m_skipEndTag = false;
    // Empty text skips the tokenizer, but the client still gets its document begin and end.
    if (text.empty()) {
        client->OnDocumentBegin(text);
        client->OnDocumentEnd();
    } else {
        m_tokenizer.Run(text, this);
    }
    // No attribute of the last tag outlives the call.
    m_attributes.clear();
    m_busy.Set(false);
}

void CHtmlEventBasedKelmParser::OnDocumentBegin(std::wstring_view text) { m_client->OnDocumentBegin(text); }

void CHtmlEventBasedKelmParser::OnDocumentEnd() { m_client->OnDocumentEnd(); }

void CHtmlEventBasedKelmParser::OnStartTag(int64_t position, const std::wstring& name)
{
    m_attributes.clear();
    // A position of 0 or more marks a pending start tag; only then are attributes kept.
    m_tagPosition = position;
    m_lastStartName = name;
    m_lastStartOpen = false;
}

void CHtmlEventBasedKelmParser::OnStartTagEnd(int64_t position, const std::wstring& name)
{
    // Without a pending start tag there is nothing to report.
    if (m_tagPosition < 0)
        return;
    const int64_t begin = m_tagPosition;
    // Attributes arriving after this point, before the next start tag, are dropped.
    m_tagPosition = -1;
    // Only "body" ends an open head: script text in the head can look like
    // any other tag.
    if (m_headOpen && EqualsNoCase(name, L"body")) {
        m_headOpen = false;
        // The synthetic head end uses the body tag's begin for both positions, so head's inner
        // text runs up to the body tag.
        m_client->OnElementEnd(begin, begin, L"head");
    }
    // Attributes read through this provider stay valid only during this call.
    m_client->OnElementBegin(begin, position, name, this);
    if (EqualsNoCase(name, L"head"))
        m_headOpen = true;
    if (IsVoidElement(name)) {
        // The end is reported at the start tag's own end position, so the element's inner text is
        // empty.
        m_client->OnElementEnd(position, position, name);
        m_lastStartOpen = false;
    } else {
        m_lastStartOpen = true;
    }
}

void CHtmlEventBasedKelmParser::OnEndTag(int64_t position, const std::wstring& name)
{
    // A void element already ended at its start tag; a head end tag when no
    // head is open would end nothing; "</>" names no element.
    m_skipEndTag = name.empty() || IsVoidElement(name) || (EqualsNoCase(name, L"head") && !m_headOpen);
    if (m_skipEndTag)
        return;
    // Only the latest start tag is tracked. If it is still open and a different end tag comes, it
    // is closed at that tag's position: "<p>text</div>" reports the end of p, then the end of div.
    if (m_lastStartOpen && !EqualsNoCase(m_lastStartName, name))
        m_client->OnElementEnd(position, position, m_lastStartName);
    m_lastStartOpen = false;
    if (EqualsNoCase(name, L"head"))
        m_headOpen = false;
    // Kept so OnEndTagEnd can report the end tag's begin, which marks where inner text stops.
    m_tagPosition = position;
}

void CHtmlEventBasedKelmParser::OnEndTagEnd(int64_t position, const std::wstring& name)
{
    // A skipped end tag also swallows its end event, and the flag is cleared for the next tag.
    if (m_skipEndTag) {
        m_skipEndTag = false;
        return;
    }
    if (m_tagPosition < 0)
        return;
    const int64_t begin = m_tagPosition;
    m_tagPosition = -1;
    m_client->OnElementEnd(begin, position, name);
}

void CHtmlEventBasedKelmParser::OnAttribute(const std::wstring&, const std::wstring& name,
                                            const std::wstring& value)
{
    // Attributes arriving while no start tag is pending are dropped.
    if (m_tagPosition >= 0)
        m_attributes.push_back({name, value});
}

bool CHtmlEventBasedKelmParser::IsEmpty() const { return m_attributes.empty(); }

int CHtmlEventBasedKelmParser::GetCount() const { return static_cast<int>(m_attributes.size()); }

void CHtmlEventBasedKelmParser::GetName(int index, std::wstring& name) const
{
    if (InRange(index))
        name = m_attributes[static_cast<size_t>(index)].name;
}

void CHtmlEventBasedKelmParser::GetValue(int index, std::wstring& value) const
{
    if (InRange(index))
        value = m_attributes[static_cast<size_t>(index)].value;
}

void CHtmlEventBasedKelmParser::GetAt(int index, std::wstring& name, std::wstring& value) const
{
    if (InRange(index)) {
        name = m_attributes[static_cast<size_t>(index)].name;
        value = m_attributes[static_cast<size_t>(index)].value;
    }
}

// Linear scan; the first attribute in start-tag order wins, whatever follows.
int CHtmlEventBasedKelmParser::FindName(std::wstring_view name) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (EqualsNoCase(m_attributes[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

int CHtmlEventBasedKelmParser::FindValue(std::wstring_view value) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (EqualsNoCase(m_attributes[i].value, value))
            return static_cast<int>(i);
    }
    return -1;
}

int CHtmlEventBasedKelmParser::FindPair(std::wstring_view name, std::wstring_view value) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (EqualsNoCase(m_attributes[i].name, name) && EqualsNoCase(m_attributes[i].value, value))
            return static_cast<int>(i);
    }
    return -1;
}

int CHtmlEventBasedKelmParser::FindPairContaining(std::wstring_view name, std::wstring_view text) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        // The name must be equal, and only the value is searched for the text.
        if (EqualsNoCase(m_attributes[i].name, name) && ContainsNoCase(m_attributes[i].value, text))
            return static_cast<int>(i);
    }
    return -1;
}

int CHtmlEventBasedKelmParser::FindNameContaining(std::wstring_view text) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (ContainsNoCase(m_attributes[i].name, text))
            return static_cast<int>(i);
    }
    return -1;
}

int CHtmlEventBasedKelmParser::FindValueContaining(std::wstring_view text) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (ContainsNoCase(m_attributes[i].value, text))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace tarvell::html
