#pragma once
// A value guarded by its own lock. All access copies under the lock; compound
// work brackets direct use of Value() with Lock/Unlock.
#include <mutex>
#include <utility>

#include "platform/sync/recursive_lock.h"

namespace tarvell::sys {

template <typename T>
class CSafeDataHolder {
public:
    CSafeDataHolder() = default;
    explicit CSafeDataHolder(T value) : m_value(std::move(value)) {}
    CSafeDataHolder(const CSafeDataHolder&) = delete;
    CSafeDataHolder& operator=(const CSafeDataHolder&) = delete;
    virtual ~CSafeDataHolder() = default;

    T Get() const
    {
        std::lock_guard<tarvell::platform::CRecursiveLock> g(m_cs);
        return m_value;
    }
    void Set(const T& value)
    {
        std::lock_guard<tarvell::platform::CRecursiveLock> g(m_cs);
        m_value = value;
    }
    void Set(T&& value)
    {
        std::lock_guard<tarvell::platform::CRecursiveLock> g(m_cs);
        m_value = std::move(value);
    }

    void Lock() const { m_cs.Enter(); }
    void Unlock() const { m_cs.Leave(); }
    // Direct access: only between Lock and Unlock.
    T& Value() { return m_value; }
    const T& Value() const { return m_value; }

    // For std::lock_guard.
    void lock() const { Lock(); }
    void unlock() const { Unlock(); }

private:
    mutable tarvell::platform::CRecursiveLock m_cs;
    T m_value{};
};

} // namespace tarvell::sys
