/*
 * Turns the parser's element begin and end events into pattern matches. SetPatterns copies the
 * pattern trees into TNode trees whose match state (matched, depth, start) is reset at each Parse.
 * Begin and End walk these trees for every element. Root patterns can match anywhere, and children
 * are tried only under their matched parent. End cuts the inner text out of m_text, which views
 * the caller's text only while Parse runs. The client gets begin, value and end events as the
 * elements arrive.
 */
#include "recognition/html/html_event_based_catcher.h"

#include <algorithm>

#include "core/util/text_utils.h"

namespace tarvell::html {

CHtmlEventBasedCatcher::~CHtmlEventBasedCatcher()
{
    Stop();
    m_roots.clear();
}

// Recursive deep copy; each node starts unmatched.
std::unique_ptr<CHtmlEventBasedCatcher::TNode> CHtmlEventBasedCatcher::Build(const THtmlPattern& pattern)
{
    auto node = std::make_unique<TNode>();
    node->id = pattern.id;
    node->flags = pattern.flags;
    node->name = pattern.name;
    node->tests = pattern.tests;
    for (const THtmlPattern& child : pattern.children)
        node->children.push_back(Build(child));
    return node;
}

void CHtmlEventBasedCatcher::SetPatterns(const std::vector<THtmlPattern>& patterns)
{
    // The trees are in use while a Parse runs, so the call is dropped silently; callers can check
    // IsBusy first.
    if (m_busy.Get())
        return;
    m_roots.clear();
    for (const THtmlPattern& pattern : patterns)
        m_roots.push_back(Build(pattern));
}

void CHtmlEventBasedCatcher::ClearMatched(TNodeList& nodes)
{
    for (auto& node : nodes) {
        node->matched = false;
        node->depth = 0;
        node->start = -1;
        ClearMatched(node->children);
    }
}

void CHtmlEventBasedCatcher::Parse(std::wstring_view text, CHtmlCatcherCallback* client)
{
    if (client == nullptr)
        return;
    m_busy.Set(true);
    m_text = text;
    m_client = client;
    // A previous Parse stopped midway may have left nodes matched.
    ClearMatched(m_roots);
    m_capture.clear();
    // Empty text skips the parser, but the client still gets its document begin and end.
    if (text.empty()) {
        client->OnDocumentBegin(text);
        client->OnDocumentEnd();
    } else {
        m_parser.Parse(text, this);
    }
    // Drops the view so nothing refers to the caller's text after return.
    m_text = {};
    m_busy.Set(false);
}

void CHtmlEventBasedCatcher::OnDocumentBegin(std::wstring_view text) { m_client->OnDocumentBegin(text); }

void CHtmlEventBasedCatcher::OnDocumentEnd() { m_client->OnDocumentEnd(); }

bool CHtmlEventBasedCatcher::Fits(const TNode& node, const std::wstring& name,
                                  CHtmlAttributeProvider* attributes)
{
    if (util::CompareNoCase(node.name, name) != 0)
        return false;
    if (node.tests.empty())
        return true;
    // Quick reject: an element with one attribute never fits a pattern with two tests, even if
    // that attribute would pass both.
    if (attributes == nullptr || attributes->GetCount() < static_cast<int>(node.tests.size()))
        return false;
    for (const THtmlAttributeTest& test : node.tests) {
        const bool equal = test.compare == THtmlAttributeTest::kCompareEqual;
        const bool contains = test.compare == THtmlAttributeTest::kCompareContains;
        // A test with any other compare value is skipped and so passes.
        if (!equal && !contains)
            continue;
        // Name and value are searched separately and may hit different attributes: a test on name
        // "class" and value "main" fits class="x" id="main".
        if ((test.kind & THtmlAttributeTest::kTestName) != 0) {
            const int at = equal ? attributes->FindName(test.name) : attributes->FindNameContaining(test.name);
            if (at < 0)
                return false;
        }
        if ((test.kind & THtmlAttributeTest::kTestValue) != 0) {
            const int at =
                equal ? attributes->FindValue(test.value) : attributes->FindValueContaining(test.value);
            if (at < 0)
                return false;
        }
    }
    return true;
}

bool CHtmlEventBasedCatcher::HasMatchedChild(const TNode& node)
{
    for (const auto& child : node.children) {
        if (child->matched)
            return true;
    }
    return false;
}

void CHtmlEventBasedCatcher::Report(TNode& node, CHtmlAttributeProvider* attributes)
{
    m_client->OnPatternBegin(node.id, attributes);
    // Without kCaptureValues, or with no attributes, only the begin event is sent.
    if ((node.flags & THtmlPattern::kCaptureValues) == 0 || attributes == nullptr || attributes->IsEmpty())
        return;
    for (const THtmlAttributeTest& test : node.tests) {
        if (test.capture == THtmlAttributeTest::kCaptureValue) {
            // Takes the first attribute of that name in start-tag order; an absent one sends no
            // value event.
            const int at = attributes->FindName(test.name);
            if (at >= 0) {
                // m_capture is a reused buffer; the client must copy the text during the call.
                attributes->GetValue(at, m_capture);
                m_client->OnPatternValue(test.id, m_capture);
            }
        } else if (test.capture == THtmlAttributeTest::kCaptureName) {
            m_client->OnPatternValue(test.id, test.name);
        }
    }
}

void CHtmlEventBasedCatcher::Match(TNode& node, int64_t tagEnd)
{
    node.matched = true;
    node.depth = 1;
    // The inner text is later read from the character after this position.
    node.start = tagEnd;
}

void CHtmlEventBasedCatcher::Begin(TNodeList& nodes, int64_t tagEnd, const std::wstring& name,
                                   CHtmlAttributeProvider* attributes)
{
    for (auto& item : nodes) {
        TNode& node = *item;
        if (!node.matched) {
            if (Fits(node, name, attributes)) {
                Match(node, tagEnd);
                Report(node, attributes);
            }
            continue;
        }
        // Descends to the deepest open match, so grandchild patterns are tried only inside a
        // matched child.
        if (HasMatchedChild(node)) {
            Begin(node.children, tagEnd, name, attributes);
            continue;
        }
        bool childMatched = false;
        // Every fitting child matches, so two sibling patterns can both match one element.
        for (auto& child : node.children) {
            if (Fits(*child, name, attributes)) {
                Match(*child, tagEnd);
                Report(*child, attributes);
                childMatched = true;
            }
        }
        if (childMatched)
            continue;
        // Depth counts nested same-name elements so the right end tag closes the match: a matched
        // div holding one div has depth 2, and the first "</div>" brings it back to 1.
        if (util::CompareNoCase(node.name, name) == 0)
            ++node.depth; // a nested element of the same name
    }
}

void CHtmlEventBasedCatcher::End(TNodeList& nodes, int64_t tagStart, const std::wstring& name)
{
    for (auto& item : nodes) {
        TNode& node = *item;
        // Descends when this node is not the one closing, so the innermost open match closes
        // first.
        if (!node.matched || util::CompareNoCase(node.name, name) != 0 || HasMatchedChild(node)) {
            End(node.children, tagStart, name);
            continue;
        }
        if (--node.depth > 0)
            continue;
        // Inner text is the characters strictly between start and tagStart: start 10 and tagStart
        // 16 give positions 11..15, count 5. Empty elements are skipped, and the count is clipped
        // at the end of the text.
        if ((node.flags & THtmlPattern::kInnerText) != 0 && tagStart - node.start - 1 > 0) {
            const size_t first = static_cast<size_t>(node.start + 1);
            if (first < m_text.size()) {
                const size_t count = std::min(static_cast<size_t>(tagStart - node.start - 1), m_text.size() - first);
                m_capture.assign(m_text.substr(first, count));
                m_client->OnPatternValue(node.id, m_capture);
            }
        }
        m_client->OnPatternEnd(node.id);
        // Resets the node and its subtree so the pattern can match a later element.
        node.start = -1;
        node.depth = 0;
        node.matched = false;
        ClearMatched(node.children);
    }
}

void CHtmlEventBasedCatcher::OnElementBegin(int64_t, int64_t tagEnd, const std::wstring& name,
                                            CHtmlAttributeProvider* attributes)
{
    // The start tag's begin is not used; matching keeps only its end.
    Begin(m_roots, tagEnd, name, attributes);
}

void CHtmlEventBasedCatcher::OnElementEnd(int64_t tagStart, int64_t, const std::wstring& name)
{
    End(m_roots, tagStart, name);
}

} // namespace tarvell::html
