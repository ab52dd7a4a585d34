#pragma once
// A worker thread that drains a bounded queue (at most M items) into its
// handler, in the order of Add, in batches. Add and GetQueueSize may be called
// from any thread; the handler runs only on the worker's thread, with none of
// the processor's locks held.
//
// Start and Stop are ordered by the start lock: a Stop that comes after a
// Start always ends that run. From the worker's own thread Stop only asks
// the loop to end and Start is refused with 170. Stop and the destructor
// wait for the thread without limit (a handler is never killed); a wait past
// kSlowStopMs is logged. The destructor may run on the worker's own thread.
//
// Lock order: start lock, then the queue lock, then the in-progress count's
// lock.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/sys/safe_data_holder.h"
#include "core/thread/base_thread.h"
#include "platform/sync/lock_lifetime.h"

namespace tarvell::thread {

template <int N, typename T>
class CQueueProcessorFunction {
public:
    virtual ~CQueueProcessorFunction() = default;
    virtual void OnThreadStart() = 0;
    virtual void Process(T* item) = 0;
    virtual void OnThreadFinish() = 0;
};

template <int N, typename T, std::size_t M>
class CQueueProcessor : public CBaseThreadCallback<N>, public CBaseThreadFunction<N> {
public:
    explicit CQueueProcessor(std::int32_t id = 0) : m_id(id)
    {
        m_thread.SetFunction(this);
        m_thread.SetCallback(this);
        m_thread.SetName(L"queue processor " + std::to_wstring(N) + L" #" + std::to_wstring(id));
    }
    ~CQueueProcessor() override
    {
        if (m_thread.IsCurrentThread()) {
            RequestStop();
        } else {
            std::lock_guard g(m_startLock);
            RequestStop();
            m_thread.Close();
        }
        tarvell::platform::ForgetLock(&m_startLock);
    }

    std::int32_t GetId() const { return m_id; }
    void SetHandler(CQueueProcessorFunction<N, T>* handler) { m_handler = handler; }

    // 0 when queued, 4 when M items are already queued (the item is not kept).
    std::uint32_t Add(const T& item)
    {
        std::uint32_t status = tarvell::sys::kOk;
        {
            std::lock_guard g(m_queue);
            if (m_queue.Value().size() < M)
                m_queue.Value().push_back(item);
            else
                status = tarvell::sys::kErrQueueFull;
        }
        m_wakeEvent.Set();
        return status;
    }

    std::uint32_t Start()
    {
        if (m_thread.IsCurrentThread())
            return tarvell::sys::kErrBusy;
        std::lock_guard g(m_startLock);
        if (m_thread.IsRunning())
            return tarvell::sys::kErrBusy;
        if (m_handler == nullptr)
            return tarvell::sys::kErrNoHandler;
        m_stop.Set(false);
        m_stopEvent.Reset();
        m_wakeEvent.Reset();
        if (GetQueueSize() > 0)
            m_wakeEvent.Set();
        return m_thread.Start();
    }

    // Ends the thread, then empties the queue.
    void Stop()
    {
        if (m_thread.IsCurrentThread()) {
            RequestStop();
            ClearQueue();
            return;
        }
        std::lock_guard g(m_startLock);
        RequestStop();
        m_thread.Close();
        ClearQueue();
    }

    // Asks the thread to end after the item at hand, without waiting: a
    // pool signals all its workers first and then waits for each.
    void RequestStop()
    {
        m_stop.Set(true);
        m_stopEvent.Set();
    }

    // Signals the wake event; false when it could not be signalled.
    bool Wake() { return m_wakeEvent.Set(); }

    std::size_t GetQueueSize() const
    {
        std::lock_guard g(m_queue);
        return m_queue.Value().size();
    }
    std::int32_t GetInProgressCount() const { return m_inProgress.Get(); }
    bool IsRunning() const { return m_thread.IsRunning(); }
    std::uint32_t Wait(std::uint32_t timeoutMs = tarvell::platform::kWaitInfinite) { return m_thread.Wait(timeoutMs); }

    void Run() override
    {
        for (;;) {
            if (m_stop.Get())
                return;
            tarvell::platform::CEvent* events[] = {&m_stopEvent, &m_wakeEvent};
            if (tarvell::platform::WaitForEvents(events, 2, tarvell::platform::kWaitInfinite) !=
                tarvell::platform::kWaitObject0 + 1)
                return;
            m_wakeEvent.Reset();
            for (;;) {
                if (m_stop.Get())
                    break;
                std::vector<T> batch;
                {
                    std::lock_guard g(m_queue);
                    m_inProgress.Set(static_cast<std::int32_t>(m_queue.Value().size()));
                    batch.swap(m_queue.Value());
                }
                for (auto& item : batch) {
                    if (m_stop.Get())
                        break;
                    if (m_handler != nullptr) {
                        try {
                            m_handler->Process(&item);
                        } catch (...) {
                        }
                        if (detail::IsThreadObjectGone())
                            return;
                    }
                    m_inProgress.Lock();
                    if (m_inProgress.Value() > 0)
                        --m_inProgress.Value();
                    m_inProgress.Unlock();
                }
                m_inProgress.Set(0);
                if (m_stop.Get())
                    return;
                if (GetQueueSize() == 0)
                    break;
            }
        }
    }

protected:
    void ClearQueue()
    {
        std::lock_guard q(m_queue);
        m_queue.Value().clear();
        m_inProgress.Set(0);
    }

    void OnThreadStart() override
    {
        if (m_handler != nullptr)
            m_handler->OnThreadStart();
    }
    void OnThreadFinish() override
    {
        if (m_handler != nullptr)
            m_handler->OnThreadFinish();
    }

private:
    std::int32_t m_id;
    CQueueProcessorFunction<N, T>* m_handler = nullptr;
    tarvell::sys::TLockedValue<std::int32_t> m_inProgress{0};
    tarvell::sys::TLockedValue<bool> m_stop{false};
    tarvell::sys::CSafeDataHolder<std::vector<T>> m_queue;
    CBaseThread<N> m_thread;
    tarvell::platform::CEvent m_stopEvent{true, false};
    tarvell::platform::CEvent m_wakeEvent{true, false};
    std::mutex m_startLock;
};

} // namespace tarvell::thread
