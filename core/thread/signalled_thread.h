#pragma once
// Shared machinery of the request and repeat threads: a stop event, a request
// event and a pending request code handed over under one lock.
//
// Start and Stop are ordered by the start lock: a Stop that comes after a
// Start always ends that run, and a Start waits for a Stop in progress. From
// the worker's own thread Stop only asks the loop to end (it cannot wait on
// itself) and Start is refused with 170, so a handler never waits for the
// lock that a Stop on another thread holds while it waits for the handler.
//
// Lock order: start lock, then the base thread's handle lock; the code lock
// is never held while calling out.
#include <cstdint>
#include <mutex>
#include <string>

#include "core/thread/base_thread.h"
#include "platform/sync/lock_lifetime.h"

namespace tarvell::thread::detail {

// Callback: the owner's start/finish interface, told on the worker thread.
template <int N, typename Callback>
class CSignalledThread : public CBaseThreadFunction<N>, public CBaseThreadCallback<N> {
public:
    explicit CSignalledThread(const wchar_t* kind)
    {
        m_thread.SetFunction(this);
        m_thread.SetCallback(this);
        m_thread.SetName(std::wstring(kind) + L" " + std::to_wstring(N));
    }
    ~CSignalledThread() override
    {
        tarvell::platform::ForgetLock(&m_startLock);
        tarvell::platform::ForgetLock(&m_codeLock);
    }

    // Stores the code as pending and wakes the thread. A burst of requests made
    // before the thread wakes is delivered as one call with the last code.
    bool Request(std::uint32_t code)
    {
        std::lock_guard g(m_codeLock);
        m_pendingCode = code;
        m_hasPending = true;
        return m_requestEvent.Set();
    }

    // Ends the loop and waits for the thread without limit (a wait past
    // kSlowStopMs is logged).
    void Stop()
    {
        if (m_thread.IsCurrentThread()) {
            RequestStop();
            return;
        }
        std::lock_guard g(m_startLock);
        RequestStop();
        m_thread.Close();
    }

    std::uint32_t Wait(std::uint32_t timeoutMs = tarvell::platform::kWaitInfinite) { return m_thread.Wait(timeoutMs); }
    bool IsRunning() const { return m_thread.IsRunning(); }
    void SetCallback(Callback* callback) { m_callback = callback; }
    std::uint32_t GetThreadId() const { return m_thread.GetThreadId(); }

protected:
    // Starts the loop; a thread that runs is refused before anything changes,
    // so a pending request is never lost.
    std::uint32_t StartLoop()
    {
        if (m_thread.IsCurrentThread())
            return tarvell::sys::kErrBusy;
        std::lock_guard g(m_startLock);
        if (m_thread.IsRunning())
            return tarvell::sys::kErrBusy;
        m_stopEvent.Reset();
        {
            std::lock_guard c(m_codeLock);
            if (!m_hasPending)
                m_requestEvent.Reset();
        }
        m_stop.Set(false);
        return m_thread.Start();
    }

    void RequestStop()
    {
        m_stop.Set(true);
        m_stopEvent.Set();
    }

    // Signals the request event without a code (interval or mode changed).
    void Wake() { m_requestEvent.Set(); }

    // Waits for stop or request. Returns false when the loop must end; else
    // `code` is the taken request code, or 0 after a time-out.
    bool WaitStep(std::uint32_t timeoutMs, std::uint32_t& code)
    {
        code = 0;
        if (m_stop.Get())
            return false;
        tarvell::platform::CEvent* events[] = {&m_stopEvent, &m_requestEvent};
        const std::uint32_t r = tarvell::platform::WaitForEvents(events, 2, timeoutMs);
        if (r == tarvell::platform::kWaitObject0)
            return false;
        if (r == tarvell::platform::kWaitObject0 + 1) {
            std::lock_guard g(m_codeLock);
            code = m_pendingCode;
            m_pendingCode = 0;
            m_hasPending = false;
            m_requestEvent.Reset();
        }
        // On a time-out the event is left alone: a request that arrives now
        // keeps it signalled and is taken at the next step.
        return !m_stop.Get();
    }

    bool IsStopRequested() const { return m_stop.Get(); }

    void OnThreadStart() override
    {
        if (m_callback != nullptr)
            m_callback->OnThreadStart();
    }
    void OnThreadFinish() override
    {
        if (m_callback != nullptr)
            m_callback->OnThreadFinish();
    }

    CBaseThread<N> m_thread;

private:
    Callback* m_callback = nullptr;
    std::mutex m_startLock;
    std::mutex m_codeLock;
    std::uint32_t m_pendingCode = 0;
    bool m_hasPending = false;
    tarvell::platform::CEvent m_stopEvent{true, false};
    tarvell::platform::CEvent m_requestEvent{true, false};
    tarvell::sys::TLockedValue<bool> m_stop{false};
};

} // namespace tarvell::thread::detail
