#pragma once
// The shape every parser of outside text shares: a busy flag and a stop flag.
// Parse refuses while busy (BeginParse answers false), clears the stop flag
// when it starts and keeps its results until the next Parse. Stop may come
// from any thread; the parse loop reads IsStopped at each step and takes
// nothing further once it is set. The stop flag is atomic because the scans
// read it at every character.
//
// Stop is virtual: the recognizer holds its parsers through this base, and a
// parser that drives a tokenizer must stop that too.
#include <atomic>

#include "core/sys/locked_value.h"

namespace tarvell::dwnld {

class CParserBase {
public:
    CParserBase() = default;
    CParserBase(const CParserBase&) = delete;
    CParserBase& operator=(const CParserBase&) = delete;
    virtual ~CParserBase() = default;

    virtual void Stop() { m_stop.store(true); }
    bool IsBusy() const { return m_busy.Get(); }
    bool IsStopped() const { return m_stop.load(); }

protected:
    // Sets the busy flag in one step with testing it; false when a Parse is
    // already running. On true the stop flag is cleared.
    bool BeginParse()
    {
        if (m_busy.Exchange(true))
            return false;
        m_stop.store(false);
        return true;
    }
    void EndParse() { m_busy.Set(false); }

    // Ends the parse on every path out of Parse.
    class CBusyScope {
    public:
        explicit CBusyScope(CParserBase& parser) : m_parser(parser) {}
        CBusyScope(const CBusyScope&) = delete;
        CBusyScope& operator=(const CBusyScope&) = delete;
        ~CBusyScope() { m_parser.EndParse(); }

    private:
        CParserBase& m_parser;
    };

private:
    tarvell::sys::TLockedValue<bool> m_busy{false};
    std::atomic<bool> m_stop{false};
};

} // namespace tarvell::dwnld
