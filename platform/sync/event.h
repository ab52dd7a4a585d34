#pragma once
// Event objects with the semantics of Windows events: manual reset (stays
// signalled until Reset) or auto reset (one waiter consumes the signal).
// Waits return 0 + index when signalled and 258 on time-out.
//
// Each event has a lock of its own, so threads that wait on and signal
// different events never meet. A wait registers itself with every event it
// waits on; Set wakes the waits registered with that event.
// Lock order: an event's lock, then a registered wait's lock.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/sync/wait_result.h"

namespace tarvell::platform {

class CEvent {
public:
    explicit CEvent(bool manualReset = true, bool initialState = false);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
    ~CEvent();

    bool Set();
    bool Reset();
    bool IsSignalled() const;
    // Waits at most timeoutMs (kWaitInfinite: for ever): 0 signalled, 258 timed out.
    std::uint32_t Wait(std::uint32_t timeoutMs = kWaitInfinite);

    struct TWaiter; // one wait in progress

private:
    friend std::uint32_t WaitForEvents(CEvent* const* events, std::size_t count, std::uint32_t timeoutMs);
    mutable std::mutex m_lock;
    const bool m_manualReset;
    bool m_signalled;
    std::vector<TWaiter*> m_waiters;
};

// Waits until any one of the events is signalled: returns 0 + the index of the
// first signalled event (an auto-reset one is consumed), 258 on time-out, or
// kWaitFailed for an empty or null list.
std::uint32_t WaitForEvents(CEvent* const* events, std::size_t count, std::uint32_t timeoutMs);

inline std::uint32_t WaitForEvents(std::initializer_list<CEvent*> events, std::uint32_t timeoutMs)
{
    return WaitForEvents(events.begin(), events.size(), timeoutMs);
}

} // namespace tarvell::platform
