#pragma once
// One operating-system thread running a function between the start and finish
// notifications of an optional callback.
//
// Contract: Start, Wait and Close may be called from any thread. A thread is
// never killed: Close joins a thread that still runs, so owners ask their
// worker to stop first; a join that lasts longer than kSlowStopMs logs a
// WARNING naming the thread (stop_logger.h). Close from the worker thread
// itself does not wait on itself; the thread is joined later by Start or the
// destructor.
//
// Destruction from the object's own thread (an owner that deletes itself in
// its handler) is safe: the destructor detaches the thread, and the routine
// and the loops built on it (request, repeat and queue threads) touch the
// object no more once the handler returns; no finish notification follows.
// Lock order: handle lock, then the running flag's lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/sys/cs_wrapper.h"
#include "core/sys/locked_value.h"
#include "core/sys/result.h"
#include "core/thread/stop_logger.h"
#include "platform/sync/event.h"
#include "platform/sync/thread_id.h"

namespace tarvell::thread {

namespace detail {
// The routine running on this thread points this at a flag of its own, which
// the thread object's destructor sets when it runs on that same thread.
inline thread_local bool* tl_threadObjectGone = nullptr;

// True on a worker thread whose thread object has been destroyed (by its own
// handler): the caller must return without touching the object.
inline bool IsThreadObjectGone() { return tl_threadObjectGone != nullptr && *tl_threadObjectGone; }
} // namespace detail

template <int N>
class CBaseThreadFunction {
public:
    virtual ~CBaseThreadFunction() = default;
    virtual void Run() = 0;
};

template <int N>
class CBaseThreadCallback {
public:
    virtual ~CBaseThreadCallback() = default;
    virtual void OnThreadStart() = 0;
    virtual void OnThreadFinish() = 0;
};

template <int N>
class CBaseThread {
public:
    CBaseThread() = default;
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;
    virtual ~CBaseThread()
    {
        if (IsCurrentThread()) {
            // Destroyed from inside its own thread: the routine must not
            // come back to this object.
            if (detail::tl_threadObjectGone != nullptr)
                *detail::tl_threadObjectGone = true;
            m_thread.detach();
            return;
        }
        Close();
    }

    void SetFunction(CBaseThreadFunction<N>* function) { m_function = function; }
    void SetCallback(CBaseThreadCallback<N>* callback) { m_callback = callback; }
    // The name that a slow-stop warning gives; set before Start.
    void SetName(std::wstring name) { m_name = std::move(name); }
    const std::wstring& GetName() const { return m_name; }

    std::uint32_t Start()
    {
        if (m_function == nullptr)
            return tarvell::sys::kErrInvalidParameter;
        std::lock_guard g(m_handleLock);
        if (m_thread.joinable()) {
            if (m_running.Get())
                return tarvell::sys::kErrBusy;
            JoinOrDetach();
        }
        m_running.Set(true);
        m_finished.Reset();
        try {
            m_thread = std::thread([this] { Routine(); });
        } catch (...) {
            m_running.Set(false);
            m_finished.Set();
            return tarvell::sys::kErrNotOpen;
        }
        m_nativeId = m_thread.get_id();
        return tarvell::sys::kOk;
    }

    // 0 when signalled or when there is no running thread, 258 on time-out.
    std::uint32_t Wait(std::uint32_t timeoutMs = tarvell::platform::kWaitInfinite)
    {
        {
            std::lock_guard g(m_handleLock);
            if (!m_thread.joinable())
                return tarvell::sys::kWaitObject0;
            if (m_nativeId == std::this_thread::get_id())
                return tarvell::sys::kWaitObject0;  // never wait on oneself
        }
        if (!m_running.Get())
            return tarvell::sys::kWaitObject0;
        return m_finished.Wait(timeoutMs);
    }

    void Close()
    {
        std::thread thread;
        std::uint32_t threadId = 0;
        {
            std::lock_guard g(m_handleLock);
            if (m_thread.joinable() && m_nativeId == std::this_thread::get_id()) {
                // Called from the worker itself: it cannot join itself. Keep
                // the handle; the routine's own end clears the running flag.
                return;
            }
            thread = std::move(m_thread);
            threadId = m_threadId.exchange(0);
            m_nativeId = {};
        }
        // Joined outside the lock so that Wait and IsRunning never block here.
        if (thread.joinable()) {
            if (m_finished.Wait(kSlowStopMs) == tarvell::platform::kWaitTimeout)
                LogSlowStop(m_name, threadId);
            thread.join();
        }
        std::lock_guard g(m_handleLock);
        if (!m_thread.joinable())
            m_running.Set(false);
    }

    bool IsRunning() const { return m_running.Get(); }
    std::uint32_t GetThreadId() const { return m_threadId.load(); }
    // True when called on this object's worker thread.
    bool IsCurrentThread() const
    {
        std::lock_guard g(m_handleLock);
        return m_thread.joinable() && m_nativeId == std::this_thread::get_id();
    }

private:
    void JoinOrDetach()
    {
        if (m_nativeId == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
        m_threadId = 0;
        m_nativeId = {};
    }

    void Routine()
    {
        bool gone = false;
        detail::tl_threadObjectGone = &gone;
        m_threadId = tarvell::platform::GetCurrentThreadId();
        // Client code must never take the thread down or leave the flag set.
        try {
            if (m_callback != nullptr)
                m_callback->OnThreadStart();
        } catch (...) {
        }
        if (gone)
            return;
        try {
            m_function->Run();
        } catch (...) {
        }
        if (gone)
            return;
        try {
            if (m_callback != nullptr)
                m_callback->OnThreadFinish();
        } catch (...) {
        }
        if (gone)
            return;
        detail::tl_threadObjectGone = nullptr;
        m_running.Set(false);
        m_finished.Set();
    }

    CBaseThreadFunction<N>* m_function = nullptr;
    CBaseThreadCallback<N>* m_callback = nullptr;
    std::wstring m_name = L"thread " + std::to_wstring(N);
    std::thread m_thread;
    std::atomic<std::uint32_t> m_threadId{0};
    std::thread::id m_nativeId;
    mutable tarvell::sys::CCsWrapper m_handleLock;
    tarvell::sys::TLockedValue<bool> m_running{false};
    tarvell::platform::CEvent m_finished{true, true};
};

} // namespace tarvell::thread
