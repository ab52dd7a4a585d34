/*
 * Wraps the platform recursive lock behind the CSyncPolicy interface and adds lowercase lock,
 * unlock and try_lock so std::lock_guard and std::unique_lock can hold it. The owning thread may
 * lock again, with one Unlock per Lock.
 */
#pragma once
// The critical-section lock: recursive for its owning thread.
#include "core/sys/sync_policy.h"
#include "platform/sync/recursive_lock.h"

namespace tarvell::sys {

class CCsWrapper : public tarvell::smartptr::CSyncPolicy {
public:
    CCsWrapper() = default;
    CCsWrapper(const CCsWrapper&) = delete;
    CCsWrapper& operator=(const CCsWrapper&) = delete;
    ~CCsWrapper() override = default;

    void Lock() override { m_cs.Enter(); }
    void Unlock() override { m_cs.Leave(); }
    bool TryLock() override { return m_cs.TryEnter(); }

    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    tarvell::platform::CRecursiveLock m_cs;
};

} // namespace tarvell::sys
