#include "platform/sync/event.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace tarvell::platform {

namespace {
// One lock for all events keeps multi-event waits simple and race-free; the
// sections it guards are a few instructions long.
std::mutex& EventsMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

CEvent::CEvent(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState) {}

CEvent::~CEvent() = default;

bool CEvent::Set()
{
    std::lock_guard g(EventsMutex());
    m_signalled = true;
    for (auto* cv : m_waiters)
        cv->notify_all();
    return true;
}

bool CEvent::Reset()
{
    std::lock_guard g(EventsMutex());
    m_signalled = false;
    return true;
}

bool CEvent::IsSignalled() const
{
    std::lock_guard g(EventsMutex());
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

    std::unique_lock lock(EventsMutex());
    auto takeSignalled = [&]() -> std::int64_t {
        for (std::size_t i = 0; i < count; ++i) {
            if (events[i]->m_signalled) {
                if (!events[i]->m_manualReset)
                    events[i]->m_signalled = false;
                return static_cast<std::int64_t>(i);
            }
        }
        return -1;
    };

    std::int64_t index = takeSignalled();
    if (index >= 0)
        return kWaitObject0 + static_cast<std::uint32_t>(index);
    if (timeoutMs == 0)
        return kWaitTimeout;

    std::condition_variable cv;
    for (std::size_t i = 0; i < count; ++i)
        events[i]->m_waiters.push_back(&cv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint32_t result = kWaitTimeout;
    for (;;) {
        index = takeSignalled();
        if (index >= 0) {
            result = kWaitObject0 + static_cast<std::uint32_t>(index);
            break;
        }
        if (timeoutMs == kWaitInfinite) {
            cv.wait(lock);
        } else if (cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            index = takeSignalled();
            result = index >= 0 ? kWaitObject0 + static_cast<std::uint32_t>(index) : kWaitTimeout;
            break;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto& w = events[i]->m_waiters;
        w.erase(std::remove(w.begin(), w.end(), &cv), w.end());
    }
    return result;
}

} // namespace tarvell::platform
