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
// - Unadvise returns only when no other thread is inside a call to that sink,
//   so the owner may destroy the sink right after. Called from inside the
//   sink's own call (same thread) it returns at once; that call still runs to
//   its end, but the holder touches the sink no more.
//
// Usage: derive, and implement the notification as
//   void NotifyAll(int code) { NotifyEach([&](TSink* s) { s->OnChanged(code); }); }
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"

namespace tarvell::settings {

template <typename Sink>
class CAdviseSinkHolderT {
public:
    using TSink = Sink;

    // One registered sink.
    struct TAdviseSinkOpt {
        std::uint64_t serial = 0;             // registration number; a pass remembers whom it told by it
        bool advised = true;                  // false once unadvised while a call to it still runs
        std::vector<std::thread::id> callers; // threads now inside a call to this sink
    };

    CAdviseSinkHolderT() = default;
    CAdviseSinkHolderT(const CAdviseSinkHolderT&) = delete;
    CAdviseSinkHolderT& operator=(const CAdviseSinkHolderT&) = delete;
    virtual ~CAdviseSinkHolderT() = default;

    // 87 for null; else registers the sink (an advised sink stays as it is), 0.
    std::uint32_t Advise(Sink* sink)
    {
        if (sink == nullptr)
            return tarvell::sys::kErrInvalidParameter;
        std::lock_guard<tarvell::sys::CSafeDataHolder<TState>> g(m_state);
        TState& state = m_state.Value();
        auto [it, inserted] = state.sinks.try_emplace(sink);
        if (inserted || !it->second.advised) {
            it->second.serial = ++state.lastSerial;
            it->second.advised = true;
        }
        return tarvell::sys::kOk;
    }

    // 0 always (null and unknown sinks included); see the header comment.
    std::uint32_t Unadvise(Sink* sink)
    {
        if (sink == nullptr)
            return tarvell::sys::kOk;
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<tarvell::sys::CSafeDataHolder<TState>> lock(m_state);
        auto& sinks = m_state.Value().sinks;
        auto it = sinks.find(sink);
        if (it == sinks.end() || !it->second.advised)
            return tarvell::sys::kOk;
        it->second.advised = false;
        // Wait while another thread is inside a call to this sink, unless
        // the sink was advised again meanwhile.
        m_callEnded.wait(lock, [&] {
            const auto cur = sinks.find(sink);
            if (cur == sinks.end() || cur->second.advised)
                return true;
            for (const auto& id : cur->second.callers) {
                if (id != self)
                    return false;
            }
            return true;
        });
        it = sinks.find(sink);
        if (it != sinks.end() && !it->second.advised && it->second.callers.empty())
            sinks.erase(it);
        return tarvell::sys::kOk;
    }

    // The number of registered sinks.
    std::size_t GetSinkCount() const
    {
        std::lock_guard<const tarvell::sys::CSafeDataHolder<TState>> g(m_state);
        std::size_t count = 0;
        for (const auto& entry : m_state.Value().sinks)
            count += entry.second.advised ? 1 : 0;
        return count;
    }

protected:
    // One notification pass: calls call(sink) once for every sink advised
    // when its turn comes.
    template <typename Fn>
    void NotifyEach(Fn&& call)
    {
        const std::thread::id self = std::this_thread::get_id();
        std::set<std::uint64_t> told;
        for (;;) {
            Sink* next = nullptr;
            {
                std::lock_guard<tarvell::sys::CSafeDataHolder<TState>> g(m_state);
                for (auto& [sink, opt] : m_state.Value().sinks) {
                    if (opt.advised && told.insert(opt.serial).second) {
                        opt.callers.push_back(self);
                        next = sink;
                        break;
                    }
                }
            }
            if (next == nullptr)
                return;
            TCallEnd end{*this, next, self};
            call(next);
        }
    }

private:
    struct TState {
        std::map<Sink*, TAdviseSinkOpt> sinks;
        std::uint64_t lastSerial = 0;
    };

    // Ends one call, also when the sink throws.
    struct TCallEnd {
        CAdviseSinkHolderT& holder;
        Sink* sink;
        std::thread::id self;
        ~TCallEnd() { holder.EndCall(sink, self); }
    };

    void EndCall(Sink* sink, std::thread::id self)
    {
        {
            std::lock_guard<tarvell::sys::CSafeDataHolder<TState>> g(m_state);
            auto& sinks = m_state.Value().sinks;
            const auto it = sinks.find(sink);
            if (it != sinks.end()) {
                auto& callers = it->second.callers;
                for (auto c = callers.begin(); c != callers.end(); ++c) {
                    if (*c == self) {
                        callers.erase(c);
                        break;
                    }
                }
                if (!it->second.advised && callers.empty())
                    sinks.erase(it);
            }
        }
        m_callEnded.notify_all();
    }

    tarvell::sys::CSafeDataHolder<TState> m_state;
    std::condition_variable_any m_callEnded;
};

} // namespace tarvell::settings
