#pragma once
// A recursive mutual-exclusion lock with the semantics of a Windows critical
// section: the owning thread may enter it again and must leave as often.
#include <mutex>

#include "platform/sync/lock_lifetime.h"

namespace tarvell::platform {

class CRecursiveLock {
public:
    CRecursiveLock() = default;
    CRecursiveLock(const CRecursiveLock&) = delete;
    CRecursiveLock& operator=(const CRecursiveLock&) = delete;
    ~CRecursiveLock() { ForgetLock(&m_mutex); }

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

    // For std::lock_guard / std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace tarvell::platform
