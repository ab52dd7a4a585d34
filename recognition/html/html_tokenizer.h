#pragma once
// Single-pass HTML tokenizer. It reads a UTF-16 page text one character at a
// time and reports start tags, end tags and attributes to a
// CHtmlParserCallback. It builds no tree and never looks ahead: each decision
// rests on the current character, a few state values and the three characters
// before it. The content of a script or style element is raw text up to its
// own end tag, as in HTML, so markup inside a script string opens nothing.
// Runs on the caller's thread; Stop may come from any thread and
// takes effect before the next character (OnDocumentEnd is still raised).
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sys/locked_value.h"

namespace tarvell::html {

// Receives the tokenizer's events. Positions are 0-based indexes of
// characters in the scanned text.
class CHtmlParserCallback {
public:
    virtual ~CHtmlParserCallback() = default;
    virtual void OnDocumentBegin(std::wstring_view text) = 0;
    virtual void OnDocumentEnd() = 0;
    // The name of a start tag is complete; position of its "<".
    virtual void OnStartTag(int64_t position, const std::wstring& name) = 0;
    // The start tag is closed; position of its ">".
    virtual void OnStartTagEnd(int64_t position, const std::wstring& name) = 0;
    // An end tag begins (position of "<"), or a self-closing start tag ends
    // (position of its ">").
    virtual void OnEndTag(int64_t position, const std::wstring& name) = 0;
    // The end tag is closed; position of its ">".
    virtual void OnEndTagEnd(int64_t position, const std::wstring& name) = 0;
    virtual void OnAttribute(const std::wstring& tagName, const std::wstring& name,
                             const std::wstring& value) = 0;
    // Never raised by the tokenizer.
    virtual void OnReserved() {}
};

class CHtmlTokenizer {
public:
    CHtmlTokenizer() = default;
    CHtmlTokenizer(const CHtmlTokenizer&) = delete;
    CHtmlTokenizer& operator=(const CHtmlTokenizer&) = delete;

    // Clears the stop flag and scans the text.
    void Run(std::wstring_view text, CHtmlParserCallback* callback);
    // Ends a running scan before its next character.
    void Stop() { m_stop.store(true); }
    bool IsStopped() const { return m_stop.load(); }
    bool IsRunning() const { return m_running.Get(); }

private:
    friend void ParseHtmlEvents(CHtmlTokenizer& tokenizer, std::wstring_view text,
                                CHtmlParserCallback* callback);

    // Read before every character: an atomic flag, not a lock.
    std::atomic<bool> m_stop{false};
    sys::TLockedValue<bool> m_running{false};
};

// The scan itself. A null callback does nothing.
void ParseHtmlEvents(CHtmlTokenizer& tokenizer, std::wstring_view text,
                     CHtmlParserCallback* callback);

} // namespace tarvell::html
