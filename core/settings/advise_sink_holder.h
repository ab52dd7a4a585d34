#pragma once
// The registration and notification scheme shared by the advise-sink holders
// (settings changes here, culture changes in localisation).
//
// A holder keeps a set of sink pointers (not owned) ordered by address and
// tells each of them once per notification pass, on the thread that notifies,
// one at a time, never with the holder's lock held: a sink may advise and
// unadvise sinks (itself included), notify this holder again, or read
// settings while it is being told.
//
// - A sink advised during a pass is told in that same pass.
// - A sink unadvised during a pass before its turn is not told.
// - Each pass keeps its own record of whom it told, so a nested pass on the
//   same holder (a sink that notifies again) neither resets nor repeats the
//   outer pass: every sink hears once from each pass.
// - Unadvise follows the removal rule of core/sys/call_registry.h: it
//   returns once no other thread is inside a call to that sink, so the owner
//   may destroy the sink right after; from inside the sink's own call it
//   returns at once (that call still runs to its end, but the holder touches
//   the sink no more). When waiting could never end (a thread inside the
//   sink waits to unadvise a sink that this thread is inside), it returns
//   170 at once and the sink stays in use until its calls end.
//
// Usage: derive, and implement the notification as
//   void NotifyAll(int code) { NotifyEach([&](TSink* s) { s->OnChanged(code); }); }
#include <cstdint>
#include <set>

#include "core/sys/call_registry.h"
#include "core/sys/result.h"

namespace tarvell::settings {

template <typename Sink>
class CAdviseSinkHolderT {
public:
    using TSink = Sink;
    using TRegistry = tarvell::sys::CCallRegistry<Sink, true>;
    // One registered sink.
    using TAdviseSinkOpt = typename TRegistry::TEntry;

    CAdviseSinkHolderT() = default;
    CAdviseSinkHolderT(const CAdviseSinkHolderT&) = delete;
    CAdviseSinkHolderT& operator=(const CAdviseSinkHolderT&) = delete;
    virtual ~CAdviseSinkHolderT() = default;

    // 87 for null; else registers the sink (an advised sink stays as it is), 0.
    std::uint32_t Advise(Sink* sink)
    {
        if (sink == nullptr)
            return tarvell::sys::kErrInvalidParameter;
        m_sinks.Add(sink);
        return tarvell::sys::kOk;
    }

    // 0 (null and unknown sinks included), or 170; see the header comment.
    std::uint32_t Unadvise(Sink* sink)
    {
        return m_sinks.Remove(sink) == TRegistry::TRemoveResult::kInUse ? tarvell::sys::kErrBusy
                                                                         : tarvell::sys::kOk;
    }

    // The number of registered sinks.
    std::size_t GetSinkCount() const { return m_sinks.GetCount(); }

protected:
    // One notification pass: calls call(sink) once for every sink advised
    // when its turn comes.
    template <typename Fn>
    void NotifyEach(Fn&& call)
    {
        std::set<std::uint64_t> told;
        for (;;) {
            auto next = m_sinks.EnterFirst([&](const TAdviseSinkOpt& e) { return told.insert(e.serial).second; });
            if (!next)
                return;
            call(next.Get());
        }
    }

private:
    TRegistry m_sinks;
};

} // namespace tarvell::settings
