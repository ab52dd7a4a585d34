#pragma once
// A guarded value without a virtual destructor, for flags, intervals, modes
// and last-error codes kept as plain members.
#include <mutex>
#include <utility>

#include "platform/sync/recursive_lock.h"

namespace tarvell::sys {

template <typename T>
class TLockedValue {
public:
    TLockedValue() = default;
    explicit TLockedValue(T value) : m_value(std::move(value)) {}
    TLockedValue(const TLockedValue&) = delete;
    TLockedValue& operator=(const TLockedValue&) = delete;

    T Get() const
    {
        std::lock_guard<tarvell::platform::CRecursiveLock> g(m_cs);
        return m_value;
    }
    void Set(T value)
    {
        std::lock_guard<tarvell::platform::CRecursiveLock> g(m_cs);
        m_value = std::move(value);
    }
    // Sets the new value and returns the old one, in one step.
    T Exchange(T value)
    {
        std::lock_guard<tarvell::platform::CRecursiveLock> g(m_cs);
        std::swap(m_value, value);
        return value;
    }

    void Lock() const { m_cs.Enter(); }
    void Unlock() const { m_cs.Leave(); }
    T& Value() { return m_value; }

private:
    mutable tarvell::platform::CRecursiveLock m_cs;
    T m_value{};
};

inline bool GetLockedBool(const TLockedValue<bool>& value) { return value.Get(); }

} // namespace tarvell::sys
