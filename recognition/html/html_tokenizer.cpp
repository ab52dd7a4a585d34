#include "recognition/html/html_tokenizer.h"

namespace tarvell::html {
namespace {

enum class TQuote { None, Double, Single };
enum class TTagKind { None, Start, End };

// Attribute steps. kUnquoted is ours: a value written without quotes is read
// up to the next blank or ">" instead of being dropped, so that the next
// attributes of the tag keep their own names.
constexpr int kAttrNone = 0;
constexpr int kAttrWaitName = 1;
constexpr int kAttrInName = 2;
constexpr int kAttrAfterName = 3;
constexpr int kAttrAfterEquals = 4;
constexpr int kAttrQuoted = 5;
constexpr int kAttrUnquoted = 6;

struct TScanState {
    bool inComment = false;
    TQuote quote = TQuote::None;
    TTagKind tagKind = TTagKind::None;
    int tagStep = 0;
    int attrStep = kAttrNone;
    bool ltSeen = false;
    int64_t tagPosition = 0;
    bool selfClosing = false;
    bool startReported = false;
    bool endReported = false;
    std::wstring tagName;
    std::wstring attrName;
    std::wstring attrValue;
    // The three raw characters before the current one; 0 before the start of
    // the text, so the comment test never reads outside it.
    wchar_t prev1 = 0, prev2 = 0, prev3 = 0;

    void ResetTag()
    {
        selfClosing = false;
        tagKind = TTagKind::None;
        tagStep = 0;
        attrStep = kAttrNone;
        tagPosition = 0;
        tagName.clear();
        attrName.clear();
        attrValue.clear();
        startReported = false;
        endReported = false;
    }
    void ResetAll()
    {
        ResetTag();
        quote = TQuote::None;
        ltSeen = false;
    }
    bool InAttrPart() const { return tagKind == TTagKind::Start && tagStep == 4; }
};

bool IsBlank(wchar_t c) { return c == L'\t' || c == L'\n' || c == L' '; }

wchar_t FoldAZ(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The elements whose content is raw text up to their own end tag, as in
// HTML: a string in a script may hold anything that looks like markup.
constexpr std::wstring_view kRawTextElements[] = {L"script", L"style"};

// Follows the raw text of a script or style element one character at a
// time, without looking ahead, until its end tag "</name" followed by a
// blank, "/" or ">".
struct TRawText {
    bool active = false;
    std::wstring_view name;   // lower case
    std::size_t matched = 0;  // characters of "</" + name seen so far
    int64_t lt = 0;           // position of the "<" being matched
    std::wstring written;     // the name as the page writes it

    void Begin(std::wstring_view element)
    {
        active = true;
        name = element;
        matched = 0;
        written.clear();
    }
    // True when c belongs to the raw text; false when it is the character
    // right after a complete end-tag name, which ends the raw text and is
    // to be read as part of that end tag.
    bool Consume(int64_t i, wchar_t c)
    {
        if (matched == name.size() + 2) {
            if (IsBlank(c) || c == L'/' || c == L'>') {
                active = false;
                return false;
            }
            matched = 0;
        }
        if (matched == 1 && c == L'/') {
            matched = 2;
        } else if (matched >= 2 && FoldAZ(c) == name[matched - 2]) {
            written.push_back(c);
            ++matched;
        } else if (c == L'<') {
            matched = 1;
            lt = i;
            written.clear();
        } else {
            matched = 0;
            written.clear();
        }
        return true;
    }
};

class CScanner {
public:
    explicit CScanner(CHtmlParserCallback& cb) : m_cb(cb) {}

    void Handle(int64_t i, wchar_t c)
    {
        TScanState& s = m_s;
        if (m_raw.active) {
            if (m_raw.Consume(i, c))
                return;
            // The end tag of the raw-text element: read on as "</name".
            s.ResetAll();
            s.tagKind = TTagKind::End;
            s.tagStep = 1;
            s.tagPosition = m_raw.lt;
            s.tagName = m_raw.written;
        }
        if (s.inComment) {
            if (c == L'>' && s.prev1 == L'-' && s.prev2 == L'-') {
                s.inComment = false;
                s.ResetAll();
            }
            return;
        }
        if (c == L'-' && s.prev3 == L'<' && s.prev2 == L'!' && s.prev1 == L'-') {
            s.inComment = true;
            return;
        }
        if (s.quote != TQuote::None) {
            HandleQuoted(c);
            return;
        }
        if (s.InAttrPart() && s.attrStep == kAttrUnquoted) {
            if (IsBlank(c)) {
                ReportAttribute();
                s.attrStep = kAttrWaitName;
                return;
            }
            if (c != L'>') {
                s.attrValue.push_back(c);
                return;
            }
            ReportAttribute();
            s.attrStep = kAttrNone;
            // ">" closes the tag below.
        }
        switch (c) {
        case L'\t':
        case L'\n':
        case L' ':
            if (s.tagKind == TTagKind::Start && s.tagStep == 2) {
                s.tagStep = 3;
                s.attrStep = kAttrWaitName;
                s.attrName.clear();
                s.attrValue.clear();
                s.startReported = true;
                m_cb.OnStartTag(s.tagPosition, s.tagName);
            } else if (s.InAttrPart()) {
                if (s.attrStep == kAttrNone)
                    s.attrStep = kAttrWaitName;
                else if (s.attrStep == kAttrInName)
                    s.attrStep = kAttrAfterName;
            }
            return;
        case L'"':
        case L'\'':
            if (s.InAttrPart() && s.attrStep == kAttrAfterEquals) {
                s.quote = c == L'"' ? TQuote::Double : TQuote::Single;
                s.attrStep = kAttrQuoted;
                s.attrValue.clear();
            }
            return;
        case L'/':
            if (s.InAttrPart() && s.attrStep == kAttrAfterEquals) {
                StartUnquoted(c);
            } else if (s.tagKind == TTagKind::Start) {
                s.selfClosing = true;
            } else if (s.tagKind == TTagKind::None && s.ltSeen) {
                s.ltSeen = false;
                s.tagKind = TTagKind::End;
                s.tagStep = 1;
            }
            return;
        case L'<':
            if (s.InAttrPart() && s.attrStep == kAttrAfterEquals) {
                StartUnquoted(c);
                return;
            }
            // Inside a tag a stray "<" neither begins a tag nor moves the
            // position of the one being read.
            if (s.tagKind == TTagKind::None) {
                s.ltSeen = true;
                s.tagPosition = i;
            }
            return;
        case L'=':
            if (s.InAttrPart()) {
                if (s.attrStep == kAttrInName || s.attrStep == kAttrAfterName) {
                    s.attrStep = kAttrAfterEquals;
                    s.attrValue.clear();
                } else if (s.attrStep == kAttrAfterEquals) {
                    StartUnquoted(c);
                }
            }
            return;
        case L'>':
            CloseTag(i);
            return;
        default:
            HandleOther(c);
            return;
        }
    }

private:
    void HandleQuoted(wchar_t c)
    {
        TScanState& s = m_s;
        const bool closes = (c == L'"' && s.quote == TQuote::Double) ||
                            (c == L'\'' && s.quote == TQuote::Single);
        if (!closes) {
            AppendValue(c);
            return;
        }
        if (s.InAttrPart() && s.attrStep == kAttrQuoted)
            ReportAttribute();
        s.attrStep = kAttrNone;
        s.attrName.clear();
        s.attrValue.clear();
        s.quote = TQuote::None;
    }

    void AppendValue(wchar_t c)
    {
        if (m_s.InAttrPart() && m_s.attrStep == kAttrQuoted)
            m_s.attrValue.push_back(c);
    }

    void StartUnquoted(wchar_t c)
    {
        m_s.attrStep = kAttrUnquoted;
        m_s.attrValue.assign(1, c);
    }

    void ReportAttribute()
    {
        m_cb.OnAttribute(m_s.tagName, m_s.attrName, m_s.attrValue);
        m_s.attrName.clear();
        m_s.attrValue.clear();
    }

    void HandleOther(wchar_t c)
    {
        TScanState& s = m_s;
        switch (s.tagKind) {
        case TTagKind::None:
            if (s.ltSeen) {
                s.ltSeen = false;
                s.tagKind = TTagKind::Start;
                s.tagStep = 2;
                s.tagName.push_back(c);
            }
            return;
        case TTagKind::End:
            s.tagName.push_back(c);
            return;
        case TTagKind::Start:
            break;
        }
        if (s.tagStep == 2) {
            s.tagName.push_back(c);
            return;
        }
        if (s.tagStep == 3)
            s.tagStep = 4;
        switch (s.attrStep) {
        case kAttrNone:
        case kAttrWaitName:
        case kAttrAfterName:
            // After a closing quote or after a name without a value, a new
            // name starts; the value-less attribute is not reported.
            s.attrStep = kAttrInName;
            s.attrName.assign(1, c);
            s.attrValue.clear();
            return;
        case kAttrInName:
            s.attrName.push_back(c);
            return;
        case kAttrAfterEquals:
            StartUnquoted(c);
            return;
        default:
            return;
        }
    }

    void CloseTag(int64_t i)
    {
        TScanState& s = m_s;
        if (s.tagKind == TTagKind::Start) {
            if (!s.startReported) {
                s.startReported = true;
                m_cb.OnStartTag(s.tagPosition, s.tagName);
            }
            m_cb.OnStartTagEnd(i, s.tagName);
            if (s.selfClosing) {
                s.endReported = true;
                m_cb.OnEndTag(i, s.tagName);
                m_cb.OnEndTagEnd(i, s.tagName);
            } else {
                for (std::wstring_view raw : kRawTextElements) {
                    if (EqualsFolded(s.tagName, raw))
                        m_raw.Begin(raw);
                }
            }
        } else if (s.tagKind == TTagKind::End) {
            s.endReported = true;
            m_cb.OnEndTag(s.tagPosition, s.tagName);
            m_cb.OnEndTagEnd(i, s.tagName);
        }
        s.ResetTag();
        // A "<" not followed by a tag name ("<>") is page text; it must not
        // start a tag after this one at a position before it.
        s.ltSeen = false;
    }

public:
    void Shift(wchar_t c)
    {
        m_s.prev3 = m_s.prev2;
        m_s.prev2 = m_s.prev1;
        m_s.prev1 = c;
    }

private:
    static bool EqualsFolded(const std::wstring& name, std::wstring_view lower)
    {
        if (name.size() != lower.size())
            return false;
        for (std::size_t k = 0; k < name.size(); ++k)
            if (FoldAZ(name[k]) != lower[k])
                return false;
        return true;
    }

    CHtmlParserCallback& m_cb;
    TScanState m_s;
    TRawText m_raw;
};

} // namespace

void CHtmlTokenizer::Run(std::wstring_view text, CHtmlParserCallback* callback)
{
    m_stop.store(false);
    m_running.Set(true);
    ParseHtmlEvents(*this, text, callback);
    m_running.Set(false);
}

void ParseHtmlEvents(CHtmlTokenizer& tokenizer, std::wstring_view text,
                     CHtmlParserCallback* callback)
{
    if (callback == nullptr)
        return;
    callback->OnDocumentBegin(text);
    if (text.empty()) {
        callback->OnDocumentEnd();
        return;
    }
    CScanner scanner(*callback);
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        if (tokenizer.m_stop.load(std::memory_order_relaxed))
            break;
        const wchar_t c = text[i];
        scanner.Handle(static_cast<int64_t>(i), c);
        scanner.Shift(c);
    }
    // A tag still open at the end of the text is dropped.
    callback->OnDocumentEnd();
}

} // namespace tarvell::html
