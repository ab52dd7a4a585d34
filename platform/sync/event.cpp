#include "platform/sync/event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "platform/sync/lock_lifetime.h"

namespace tarvell::platform {

struct CEvent::TWaiter {
    ~TWaiter() { ForgetLock(&lock); }
    std::mutex lock;
    std::condition_variable cv;
    bool woken = false;
};

CEvent::CEvent(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState) {}

CEvent::~CEvent() { ForgetLock(&m_lock); }

bool CEvent::Set()
{
    std::lock_guard g(m_lock);
    m_signalled = true;
    // Woken under the event's lock: a wait unregisters itself under it
    // before it ends, so every waiter here is alive.
    for (TWaiter* w : m_waiters) {
        {
            std::lock_guard wg(w->lock);
            w->woken = true;
        }
        w->cv.notify_one();
    }
    return true;
}

bool CEvent::Reset()
{
    std::lock_guard g(m_lock);
    m_signalled = false;
    return true;
}

bool CEvent::IsSignalled() const
{
    std::lock_guard g(m_lock);
    return m_signalled;
}

std::uint32_t CEvent::Wait(std::uint32_t timeoutMs)
{
    CEvent* self = this;
    return WaitForEvents(&self, 1, timeoutMs);
}

std::uint32_t WaitForEvents(CEvent* const* events, std::size_t count, std::uint32_t timeoutMs)
{
    if (events == nullptr || count == 0)
        return kWaitFailed;
    for (std::size_t i = 0; i < count; ++i)
        if (events[i] == nullptr)
            return kWaitFailed;

    CEvent::TWaiter waiter;
    std::size_t registered = 0;
    auto unregister = [&] {
        for (std::size_t i = 0; i < registered; ++i) {
            std::lock_guard g(events[i]->m_lock);
            auto& w = events[i]->m_waiters;
            w.erase(std::remove(w.begin(), w.end(), &waiter), w.end());
        }
        registered = 0;
    };
    // Takes the first signalled event in list order (consuming an auto-reset
    // one); with `enlist`, registers with every event it finds unsignalled,
    // each under that event's lock, so a Set after the look wakes this wait.
    auto scan = [&](bool enlist) -> std::int64_t {
        for (std::size_t i = 0; i < count; ++i) {
            CEvent& e = *events[i];
            std::lock_guard g(e.m_lock);
            if (e.m_signalled) {
                if (!e.m_manualReset)
                    e.m_signalled = false;
                return static_cast<std::int64_t>(i);
            }
            if (enlist) {
                e.m_waiters.push_back(&waiter);
                ++registered;
            }
        }
        return -1;
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard wg(waiter.lock);
            waiter.woken = false;
        }
        const std::int64_t index = scan(timeoutMs != 0);
        if (index >= 0) {
            unregister();
            return kWaitObject0 + static_cast<std::uint32_t>(index);
        }
        if (timeoutMs == 0)
            return kWaitTimeout;
        bool timedOut = false;
        {
            std::unique_lock wl(waiter.lock);
            if (timeoutMs == kWaitInfinite)
                waiter.cv.wait(wl, [&] { return waiter.woken; });
            else
                timedOut = !waiter.cv.wait_until(wl, deadline, [&] { return waiter.woken; });
        }
        unregister();
        if (timedOut) {
            const std::int64_t last = scan(false);
            return last >= 0 ? kWaitObject0 + static_cast<std::uint32_t>(last) : kWaitTimeout;
        }
        // Woken: look again; an auto-reset event may have gone to another wait.
    }
}

} // namespace tarvell::platform
