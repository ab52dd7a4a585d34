#pragma once
// A set of queue processors (each holding at most M items) that gives every
// new item to a free worker. The pool is the handler of its own workers and
// forwards to its pool function on the workers' threads.
//
// Items added while no worker exists wait as pending items for the next
// Start, at most the worker count times M of them; Add refuses more with 4,
// so the caller keeps them. Items that Start could not give to a worker stay
// pending until the next Stop, which discards them: no item outlives the
// run it was meant for, and none is dropped without its caller knowing.
//
// Stop asks every worker to end first and then waits for each, so the
// workers end together. It cannot interrupt a handler: the owner first
// cancels whatever its workers wait on (the content downloader stops every
// section's request), and a worker slow to end is logged (stop_logger.h).
//
// Lock order: workers lock, then pending lock, then one worker's own locks.
// Stop takes the workers out under the lock and waits for them outside it,
// so IsRunning never blocks behind a stopping pool.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/thread/queue_processor.h"

namespace tarvell::thread {

template <int N, typename T>
class CThreadsPoolFunction {
public:
    virtual ~CThreadsPoolFunction() = default;
    virtual void OnThreadStart() = 0;
    virtual void Process(T* item) = 0;
    virtual void OnThreadFinish() = 0;
};

template <int N, typename T, std::size_t M>
class CThreadsPool : public CQueueProcessorFunction<N, T> {
public:
    using TWorker = CQueueProcessor<N, T, M>;
    struct TPoolOpt {
        std::int32_t id = 0;
        TWorker* worker = nullptr;
        std::int32_t startPending = 0;
    };

    CThreadsPool() = default;
    CThreadsPool(const CThreadsPool&) = delete;
    CThreadsPool& operator=(const CThreadsPool&) = delete;
    ~CThreadsPool() override { Stop(); }

    void SetPoolFunction(CThreadsPoolFunction<N, T>* function) { m_function = function; }
    void SetWorkerCount(std::int32_t count) { m_workerCount.Set(count); }
    std::int32_t GetWorkerCount() const { return m_workerCount.Get(); }

    // 0 when the item was kept (pending before Start) or given to a worker;
    // 4 when every running worker is full, or when the pending items
    // already fill every worker.
    std::uint32_t Add(const T& item)
    {
        std::lock_guard g(m_workers);
        auto& workers = m_workers.Value();
        if (workers.empty()) {
            std::lock_guard p(m_pending);
            if (m_pending.Value().size() >= GetPendingLimit())
                return tarvell::sys::kErrQueueFull;
            m_pending.Value().push_back(item);
            return tarvell::sys::kOk;
        }
        TWorker* choice = nullptr;
        for (auto& opt : workers) {
            TWorker* w = opt.worker;
            // A worker whose thread does not run would never handle the item.
            if (!w->IsRunning() || w->GetQueueSize() != 0)
                continue;
            if (w->GetInProgressCount() == 0) {
                choice = w;
                break;
            }
            if (choice == nullptr)
                choice = w;
        }
        if (choice == nullptr)
            return tarvell::sys::kErrQueueFull;
        return choice->Add(item);
    }

    // 170 when workers exist. Pending items are dealt to the workers in turn;
    // an item no worker takes stays pending until Stop and Start reports 4.
    std::uint32_t Start()
    {
        std::lock_guard g(m_workers);
        auto& workers = m_workers.Value();
        if (!workers.empty())
            return tarvell::sys::kErrBusy;
        const std::int32_t count = m_workerCount.Get();
        for (std::int32_t i = 1; i <= count; ++i) {
            auto* w = new TWorker(i);
            w->SetHandler(this);
            workers.push_back(TPoolOpt{i, w, 1});
        }
        std::uint32_t status = tarvell::sys::kOk;
        {
            std::lock_guard p(m_pending);
            std::vector<T> left;
            std::size_t next = 0;
            for (const auto& item : m_pending.Value()) {
                bool taken = false;
                for (std::size_t tries = 0; tries < workers.size() && !taken; ++tries) {
                    taken = workers[next].worker->Add(item) == tarvell::sys::kOk;
                    next = (next + 1) % workers.size();
                }
                if (!taken)
                    left.push_back(item);
            }
            m_pending.Value().swap(left);
            if (!m_pending.Value().empty())
                status = tarvell::sys::kErrQueueFull;
        }
        for (auto& opt : workers) {
            if (opt.startPending != 1)
                continue;
            opt.startPending = 0;
            const std::uint32_t s = opt.worker->Start();
            if (s != tarvell::sys::kOk && status == tarvell::sys::kOk)
                status = s;
        }
        return status;
    }

    // 0, or the error of the first wake that failed (the others still happen).
    std::uint32_t WakeWorkers()
    {
        std::uint32_t status = tarvell::sys::kOk;
        std::lock_guard g(m_workers);
        for (auto& opt : m_workers.Value())
            if (!opt.worker->Wake() && status == tarvell::sys::kOk)
                status = tarvell::sys::kErrNotOpen;
        return status;
    }

    // Stops and deletes every worker and discards the pending items. Must
    // not be called from a worker's own handler.
    void Stop()
    {
        std::vector<TPoolOpt> stopping;
        {
            std::lock_guard g(m_workers);
            stopping.swap(m_workers.Value());
            m_stopping += static_cast<int>(stopping.size());
            std::lock_guard p(m_pending);
            m_pending.Value().clear();
        }
        for (auto& opt : stopping)
            opt.worker->RequestStop();
        for (auto& opt : stopping) {
            opt.worker->Stop();
            delete opt.worker;
            --m_stopping;
        }
    }

    bool IsRunning() const
    {
        std::lock_guard g(m_workers);
        // Workers being stopped were taken out under this lock and counted.
        if (m_stopping.load() > 0)
            return true;
        for (const auto& opt : m_workers.Value())
            if (opt.worker->IsRunning())
                return true;
        return false;
    }

    std::size_t GetPendingCount() const
    {
        std::lock_guard p(m_pending);
        return m_pending.Value().size();
    }

    void OnThreadStart() override
    {
        if (m_function != nullptr)
            m_function->OnThreadStart();
    }
    void Process(T* item) override
    {
        if (m_function != nullptr)
            m_function->Process(item);
    }
    void OnThreadFinish() override
    {
        if (m_function != nullptr)
            m_function->OnThreadFinish();
    }

private:
    std::size_t GetPendingLimit() const
    {
        const std::int32_t count = m_workerCount.Get();
        return static_cast<std::size_t>(count > 0 ? count : 1) * M;
    }

    CThreadsPoolFunction<N, T>* m_function = nullptr;
    tarvell::sys::TLockedValue<std::int32_t> m_workerCount{4};
    tarvell::sys::CSafeDataHolder<std::vector<T>> m_pending;
    tarvell::sys::CSafeDataHolder<std::vector<TPoolOpt>> m_workers;
    std::atomic<int> m_stopping{0};
};

} // namespace tarvell::thread
