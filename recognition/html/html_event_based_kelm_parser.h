#pragma once
// Turns the tokenizer's tag events into element events: an element begins
// (with its start tag's attributes) and an element ends. Keeps no document
// tree, only the attributes of the start tag being read.
//
// Elements that never have an end tag (the HTML void elements such as meta,
// link, img, br and input) end at their own start tag. An end tag that
// differs from the most recent start tag first ends that element when it is
// still open, which closes elements whose end tag was left out. A "body"
// start tag ends an open head first, so a page without "</head>" does not
// keep its head open through the body.
//
// Runs on the caller's thread; only Stop may come from another thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sys/locked_value.h"
#include "recognition/html/html_attribute_provider.h"
#include "recognition/html/html_tokenizer.h"

namespace tarvell::html {

class CHtmlKelmParserCallback {
public:
    virtual ~CHtmlKelmParserCallback() = default;
    virtual void OnDocumentBegin(std::wstring_view text) = 0;
    virtual void OnDocumentEnd() = 0;
    // Positions of the start tag's "<" and ">"; the provider is valid only
    // during the call.
    virtual void OnElementBegin(int64_t tagStart, int64_t tagEnd, const std::wstring& name,
                                CHtmlAttributeProvider* attributes) = 0;
    // Positions of the end tag's "<" (of the ">" for an element that ends at
    // its start tag) and of its ">".
    virtual void OnElementEnd(int64_t tagStart, int64_t tagEnd, const std::wstring& name) = 0;
    // Never raised by the parser.
    virtual void OnReserved() {}
};

// True for the HTML elements that have no end tag.
bool IsVoidElement(std::wstring_view name);

class CHtmlEventBasedKelmParser : public CHtmlParserCallback, public CHtmlAttributeProvider {
public:
    CHtmlEventBasedKelmParser() = default;
    ~CHtmlEventBasedKelmParser() override;

    // A null client does nothing. Does not refuse a second call; the owners
    // never run two at once.
    void Parse(std::wstring_view text, CHtmlKelmParserCallback* client);
    void Stop() { m_tokenizer.Stop(); }
    bool IsBusy() const { return m_busy.Get(); }

    // CHtmlAttributeProvider
    bool IsEmpty() const override;
    int GetCount() const override;
    void GetName(int index, std::wstring& name) const override;
    void GetValue(int index, std::wstring& value) const override;
    void GetAt(int index, std::wstring& name, std::wstring& value) const override;
    int FindName(std::wstring_view name) const override;
    int FindValue(std::wstring_view value) const override;
    int FindPair(std::wstring_view name, std::wstring_view value) const override;
    int FindPairContaining(std::wstring_view name, std::wstring_view text) const override;
    int FindNameContaining(std::wstring_view text) const override;
    int FindValueContaining(std::wstring_view text) const override;

private:
    // CHtmlParserCallback
    void OnDocumentBegin(std::wstring_view text) override;
    void OnDocumentEnd() override;
    void OnStartTag(int64_t position, const std::wstring& name) override;
    void OnStartTagEnd(int64_t position, const std::wstring& name) override;
    void OnEndTag(int64_t position, const std::wstring& name) override;
    void OnEndTagEnd(int64_t position, const std::wstring& name) override;
    void OnAttribute(const std::wstring& tagName, const std::wstring& name,
                     const std::wstring& value) override;

    struct TAttribute {
        std::wstring name;
        std::wstring value;
    };
    bool InRange(int index) const { return index >= 0 && index < GetCount(); }

    sys::TLockedValue<bool> m_busy{false};
    CHtmlKelmParserCallback* m_client = nullptr;
    std::vector<TAttribute> m_attributes;
    int64_t m_tagPosition = -1;
    std::wstring m_lastStartName;
    bool m_lastStartOpen = false; // the most recent start tag's element has not ended
    bool m_headOpen = false;
    bool m_skipEndTag = false;    // the pending end tag is dropped (void element, stray head)
    CHtmlTokenizer m_tokenizer;
};

} // namespace tarvell::html
