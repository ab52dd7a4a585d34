#pragma once
// Finds the elements of a page that fit a small tree of patterns (an element
// name with attribute tests; child patterns match only inside their matched
// parent) and reports, for each match, the attribute values and the inner
// text the pattern asks for. One pass over the element events, no document
// tree: each pattern node carries its own match state.
//
// Parse and the client's events run on the caller's thread; Stop may come
// from any thread. SetPatterns is ignored while a Parse runs.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sys/locked_value.h"
#include "recognition/html/html_event_based_kelm_parser.h"

namespace tarvell::html {

struct THtmlAttributeTest {
    // kind bits
    static constexpr int kTestValue = 1;
    static constexpr int kTestName = 2;
    // compare
    static constexpr int kCompareEqual = 1;
    static constexpr int kCompareContains = 2;
    // capture
    static constexpr int kCaptureNone = 0;
    static constexpr int kCaptureValue = 1;    // the value of the attribute named `name`
    static constexpr int kCaptureName = 2;     // the test's name itself

    int id = 0;
    std::wstring name;
    std::wstring value;
    int kind = 0;
    int compare = 0;
    int capture = kCaptureNone;

    THtmlAttributeTest() = default;
    THtmlAttributeTest(int id_, std::wstring name_, std::wstring value_, int kind_, int compare_,
                       int capture_)
        : id(id_), name(std::move(name_)), value(std::move(value_)), kind(kind_), compare(compare_),
          capture(capture_)
    {
    }
    // Reports the value of the attribute `attributeName` under `id`; the
    // attribute must be present for the element to fit.
    static THtmlAttributeTest Capture(int id, std::wstring attributeName)
    {
        return {id, std::move(attributeName), L"", kTestName, kCompareEqual, kCaptureValue};
    }
    // An attribute name fits `attributeName` and an attribute value fits
    // `value` (not necessarily of the same attribute).
    static THtmlAttributeTest Filter(std::wstring attributeName, std::wstring value, int compare)
    {
        return {0, std::move(attributeName), std::move(value), kTestName | kTestValue, compare,
                kCaptureNone};
    }
};

struct THtmlPattern {
    // flags bits
    static constexpr int kPatternOn = 1;        // set in every pattern; changes nothing
    static constexpr int kInnerText = 2;        // report the inner text when the element ends
    static constexpr int kCaptureValues = 4;    // report captured attribute values at the begin

    int id = 0;
    int flags = 0;
    std::wstring name;
    std::vector<THtmlAttributeTest> tests;
    std::vector<THtmlPattern> children;
};

class CHtmlCatcherCallback {
public:
    virtual ~CHtmlCatcherCallback() = default;
    virtual void OnDocumentBegin(std::wstring_view text) = 0;
    virtual void OnDocumentEnd() = 0;
    virtual void OnPatternBegin(int patternId, CHtmlAttributeProvider* attributes) = 0;
    // A captured attribute value (test id) or an inner text (pattern id),
    // raw as it stands in the page.
    virtual void OnPatternValue(int id, const std::wstring& text) = 0;
    virtual void OnPatternEnd(int patternId) = 0;
};

class CHtmlEventBasedCatcher : public CHtmlKelmParserCallback {
public:
    CHtmlEventBasedCatcher() = default;
    ~CHtmlEventBasedCatcher() override;
    CHtmlEventBasedCatcher(const CHtmlEventBasedCatcher&) = delete;
    CHtmlEventBasedCatcher& operator=(const CHtmlEventBasedCatcher&) = delete;

    void SetPatterns(const std::vector<THtmlPattern>& patterns);
    // A null client does nothing.
    void Parse(std::wstring_view text, CHtmlCatcherCallback* client);
    void Stop() { m_parser.Stop(); }
    bool IsBusy() const { return m_busy.Get(); }

private:
    struct TNode {
        int id = 0;
        int flags = 0;
        std::wstring name;
        std::vector<THtmlAttributeTest> tests;
        std::vector<std::unique_ptr<TNode>> children;
        bool matched = false;
        int depth = 0;
        int64_t start = -1;
    };
    using TNodeList = std::vector<std::unique_ptr<TNode>>;

    // CHtmlKelmParserCallback
    void OnDocumentBegin(std::wstring_view text) override;
    void OnDocumentEnd() override;
    void OnElementBegin(int64_t tagStart, int64_t tagEnd, const std::wstring& name,
                        CHtmlAttributeProvider* attributes) override;
    void OnElementEnd(int64_t tagStart, int64_t tagEnd, const std::wstring& name) override;

    static std::unique_ptr<TNode> Build(const THtmlPattern& pattern);
    static bool Fits(const TNode& node, const std::wstring& name, CHtmlAttributeProvider* attributes);
    static bool HasMatchedChild(const TNode& node);
    static void ClearMatched(TNodeList& nodes);
    void Report(TNode& node, CHtmlAttributeProvider* attributes);
    void Match(TNode& node, int64_t tagEnd);
    void Begin(TNodeList& nodes, int64_t tagEnd, const std::wstring& name,
               CHtmlAttributeProvider* attributes);
    void End(TNodeList& nodes, int64_t tagStart, const std::wstring& name);

    std::wstring_view m_text;
    sys::TLockedValue<bool> m_busy{false};
    CHtmlEventBasedKelmParser m_parser;
    CHtmlCatcherCallback* m_client = nullptr;
    TNodeList m_roots;
    std::wstring m_capture;
};

} // namespace tarvell::html
