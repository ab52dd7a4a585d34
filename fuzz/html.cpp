// The tokenizer, the element-event parser and the pattern catcher with the
// watch page's pattern tree, on any page text.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/util/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "recognition/html/html_event_based_catcher.h"
#include "recognition/pages/watch_page_info_parser.h"

using namespace tarvell::html;

namespace {

// Tokenizer events: every position inside the text and never behind the
// character being read; the document frame comes exactly once.
class CTokenChecker : public CHtmlParserCallback {
public:
    explicit CTokenChecker(int64_t size) : m_size(size) {}
    int begins = 0, ends = 0;

    void OnDocumentBegin(std::wstring_view) override { ++begins; }
    void OnDocumentEnd() override { ++ends; }
    // A tag's "<" comes after the ">" of the tag before it.
    void OnStartTag(int64_t pos, const std::wstring& name) override
    {
        Inside(pos);
        FUZZ_CHECK(pos > m_last);
        FUZZ_CHECK(!name.empty());
        m_open = pos;
    }
    void OnStartTagEnd(int64_t pos, const std::wstring&) override { Advance(pos); }
    // The position of "<" of an end tag, or of ">" of a self-closing tag.
    void OnEndTag(int64_t pos, const std::wstring&) override
    {
        Inside(pos);
        FUZZ_CHECK(pos >= m_last);
        m_open = pos;
    }
    void OnEndTagEnd(int64_t pos, const std::wstring&) override { Advance(pos); }
    void OnAttribute(const std::wstring& tag, const std::wstring& name, const std::wstring& value) override
    {
        FUZZ_CHECK(!tag.empty());
        FUZZ_CHECK(static_cast<int64_t>(name.size() + value.size()) <= m_size);
    }

private:
    void Inside(int64_t pos) { FUZZ_CHECK(pos >= 0 && pos < m_size); }
    // ">" positions only move forward and close a tag opened before them.
    void Advance(int64_t pos)
    {
        Inside(pos);
        FUZZ_CHECK(pos >= m_last && pos >= m_open);
        m_last = pos;
    }
    int64_t m_size;
    int64_t m_last = -1;
    int64_t m_open = -1;
};

// Element events: "<" before ">", both inside the text, and each event's "<"
// position not before the last ">" reported.
class CElementChecker : public CHtmlKelmParserCallback {
public:
    explicit CElementChecker(int64_t size) : m_size(size) {}
    void OnDocumentBegin(std::wstring_view) override {}
    void OnDocumentEnd() override {}
    void OnElementBegin(int64_t start, int64_t end, const std::wstring& name,
                        CHtmlAttributeProvider* attributes) override
    {
        FUZZ_CHECK(attributes != nullptr);
        FUZZ_CHECK(0 <= start && start < end && end < m_size);
        FUZZ_CHECK(start >= m_lastEnd);
        m_lastEnd = end;
        FUZZ_CHECK(!name.empty());
        std::wstring n = L"x", v = L"x";
        attributes->GetName(attributes->GetCount(), n);
        FUZZ_CHECK(n == L"x");
        // The first attributes only: the lookups are linear each.
        for (int i = 0; i < attributes->GetCount() && i < 32; ++i) {
            attributes->GetAt(i, n, v);
            FUZZ_CHECK(attributes->FindName(n) <= i);
            FUZZ_CHECK(attributes->FindValue(v) <= i);
        }
        FUZZ_CHECK(attributes->FindValueContaining(L"") == -1);
    }
    void OnElementEnd(int64_t start, int64_t end, const std::wstring& name) override
    {
        FUZZ_CHECK(0 <= start && start <= end && end < m_size);
        FUZZ_CHECK(start >= m_lastEnd);
        m_lastEnd = end;
        FUZZ_CHECK(!name.empty());
    }

private:
    int64_t m_size;
    int64_t m_lastEnd = -1;
};

// Pattern events: ends never outnumber begins for a pattern; inner texts and
// captured values are pieces of the page.
class CCatchChecker : public CHtmlCatcherCallback {
public:
    explicit CCatchChecker(std::wstring_view text) : m_text(text) {}
    void OnDocumentBegin(std::wstring_view) override {}
    void OnDocumentEnd() override {}
    void OnPatternBegin(int id, CHtmlAttributeProvider*) override { ++m_open[id]; }
    void OnPatternValue(int, const std::wstring& text) override
    {
        FUZZ_CHECK(text.size() <= m_text.size());
    }
    void OnPatternEnd(int id) override { FUZZ_CHECK(--m_open[id] >= 0); }

private:
    std::wstring_view m_text;
    std::map<int, int> m_open;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));
    const auto length = static_cast<int64_t>(text.size());

    CHtmlTokenizer tokenizer;
    CTokenChecker tokens(length);
    tokenizer.Run(text, &tokens);
    FUZZ_CHECK(tokens.begins == 1 && tokens.ends == 1);
    FUZZ_CHECK(!tokenizer.IsRunning());

    CHtmlEventBasedKelmParser parser;
    CElementChecker elements(length);
    parser.Parse(text, &elements);
    FUZZ_CHECK(!parser.IsBusy());

    static const std::vector<THtmlPattern> patterns =
        tarvell::dwnld::youtube::CYoutubeSingleVideoInfoHtmlParser::MakePatterns();
    CHtmlEventBasedCatcher catcher;
    catcher.SetPatterns(patterns);
    CCatchChecker catches(text);
    catcher.Parse(text, &catches);
    FUZZ_CHECK(!catcher.IsBusy());
    return 0;
}
