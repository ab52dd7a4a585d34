#pragma once
// A list of objects (not owned) that are called outside the list's lock, and
// that may be removed while calls into them run on other threads. The
// advise-sink holders and the logger's appender list are built on it.
//
// Every entry keeps the threads now inside a call to it (its callers) and a
// removed flag. A call is entered and ended under the list's lock; the call
// itself runs without it (TCall).
//
// Removal, the one rule for every user of the list:
// - Remove returns kRemoved once no call into the object runs any more, so
//   the owner may destroy the object right after. It waits for calls running
//   on other threads, and the list calls the object no more.
// - From inside a call to the object itself (the same thread), Remove
//   returns kInsideOwnCall at once: waiting there would wait for itself. The
//   call runs to its end; the last call to end drops the entry. The object
//   may then be destroyed only after its call has returned.
// - When a thread inside a call to the object waits, in a Remove of this same
//   list, for a call that the removing thread is inside, waiting would never
//   end: Remove returns kInUse at once, and the object must not be destroyed
//   until its calls have ended (the last one drops the entry).
// - No list can see other waits: a call that waits for the removing thread in
//   any other way (a lock it holds, a message it must answer) deadlocks the
//   removal. Callees never wait for another thread; remove from a thread that
//   holds nothing a call may wait for.
//
// Locks: one mutex, never held while an object is called.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sync/lock_lifetime.h"

namespace tarvell::sys {

// OrderedByAddress: entries kept in the order of the objects' addresses
// (else in the order they were added).
template <typename T, bool OrderedByAddress = false>
class CCallRegistry {
public:
    struct TEntry {
        T* item = nullptr;                    // not owned
        std::uint64_t serial = 0;             // tells a re-added object from its removed entry
        bool removed = false;                 // removed while a call into it still runs
        std::vector<std::thread::id> callers; // threads now inside a call to it ("busy")
    };

    enum class TRemoveResult { kNotListed, kRemoved, kInsideOwnCall, kInUse };

    // One call into a listed object: ends when destroyed, also on unwinding.
    class TCall {
    public:
        TCall() = default;
        TCall(const TCall&) = delete;
        TCall& operator=(const TCall&) = delete;
        TCall(TCall&& other) noexcept
            : m_registry(std::exchange(other.m_registry, nullptr)), m_item(other.m_item), m_serial(other.m_serial)
        {
        }
        ~TCall()
        {
            if (m_registry != nullptr)
                m_registry->EndCall(m_serial);
        }
        explicit operator bool() const { return m_registry != nullptr; }
        T* Get() const { return m_item; }
        T* operator->() const { return m_item; }
        std::uint64_t GetSerial() const { return m_serial; }

    private:
        friend class CCallRegistry;
        TCall(CCallRegistry* registry, T* item, std::uint64_t serial)
            : m_registry(registry), m_item(item), m_serial(serial)
        {
        }
        CCallRegistry* m_registry = nullptr;
        T* m_item = nullptr;
        std::uint64_t m_serial = 0;
    };

    CCallRegistry() = default;
    ~CCallRegistry() { tarvell::platform::ForgetLock(&m_mutex); }
    CCallRegistry(const CCallRegistry&) = delete;
    CCallRegistry& operator=(const CCallRegistry&) = delete;

    // Lists the object; false for null or one already listed.
    bool Add(T* item)
    {
        if (item == nullptr)
            return false;
        std::lock_guard g(m_mutex);
        if (FindListed(item) != m_entries.end())
            return false;
        TEntry entry;
        entry.item = item;
        entry.serial = ++m_lastSerial;
        auto at = m_entries.end();
        if constexpr (OrderedByAddress) {
            at = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const TEntry& e) { return std::less<T*>()(item, e.item); });
        }
        m_entries.insert(at, std::move(entry));
        return true;
    }

    // See the header comment.
    TRemoveResult Remove(T* item)
    {
        if (item == nullptr)
            return TRemoveResult::kNotListed;
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock lock(m_mutex);
        auto it = FindListed(item);
        if (it == m_entries.end())
            return TRemoveResult::kNotListed;
        it->removed = true;
        if (it->callers.empty()) {
            m_entries.erase(it);
            return TRemoveResult::kRemoved;
        }
        if (std::find(it->callers.begin(), it->callers.end(), self) != it->callers.end())
            return TRemoveResult::kInsideOwnCall;
        const std::uint64_t serial = it->serial;
        if (WouldWaitForItself(serial, self))
            return TRemoveResult::kInUse;
        // A thread that would close a cycle of waits later sees this one
        // waiting and backs off, so this wait always ends.
        m_waiting.emplace_back(self, serial);
        m_callEnded.wait(lock, [&] { return FindSerial(serial) == m_entries.end(); });
        m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), std::make_pair(self, serial)));
        return TRemoveResult::kRemoved;
    }

    // Removes every entry that no call runs in; true when the list is then
    // empty.
    bool Purge()
    {
        std::lock_guard g(m_mutex);
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [](const TEntry& e) { return e.callers.empty(); }),
                        m_entries.end());
        return m_entries.empty();
    }

    // The serials of the listed objects, in list order.
    std::vector<std::uint64_t> GetSerials() const
    {
        std::lock_guard g(m_mutex);
        std::vector<std::uint64_t> serials;
        for (const auto& e : m_entries)
            if (!e.removed)
                serials.push_back(e.serial);
        return serials;
    }

    // The number of listed objects.
    std::size_t GetCount() const
    {
        std::lock_guard g(m_mutex);
        return static_cast<std::size_t>(
            std::count_if(m_entries.begin(), m_entries.end(), [](const TEntry& e) { return !e.removed; }));
    }

    // A call into the entry with this serial; empty when it is not listed.
    TCall Enter(std::uint64_t serial)
    {
        std::lock_guard g(m_mutex);
        const auto it = FindSerial(serial);
        if (it == m_entries.end() || it->removed)
            return {};
        return BeginCall(*it);
    }

    // A call into the first listed entry, in list order, that pick(entry)
    // accepts; empty when none does. pick runs under the lock.
    template <typename Pick>
    TCall EnterFirst(Pick&& pick)
    {
        std::lock_guard g(m_mutex);
        for (auto& e : m_entries)
            if (!e.removed && pick(static_cast<const TEntry&>(e)))
                return BeginCall(e);
        return {};
    }

private:
    using TIter = typename std::vector<TEntry>::iterator;

    TIter FindListed(T* item)
    {
        return std::find_if(m_entries.begin(), m_entries.end(),
                            [&](const TEntry& e) { return e.item == item && !e.removed; });
    }
    TIter FindSerial(std::uint64_t serial)
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](const TEntry& e) { return e.serial == serial; });
    }

    TCall BeginCall(TEntry& e)
    {
        e.callers.push_back(std::this_thread::get_id());
        return TCall(this, e.item, e.serial);
    }

    void EndCall(std::uint64_t serial)
    {
        {
            std::lock_guard g(m_mutex);
            const auto it = FindSerial(serial);
            if (it != m_entries.end()) {
                const auto c = std::find(it->callers.begin(), it->callers.end(), std::this_thread::get_id());
                if (c != it->callers.end())
                    it->callers.erase(c);
                if (it->removed && it->callers.empty())
                    m_entries.erase(it);
            }
        }
        m_callEnded.notify_all();
    }

    // True when a caller of the entry waits, through removals of this list,
    // for a call that `self` is inside.
    bool WouldWaitForItself(std::uint64_t serial, std::thread::id self)
    {
        std::vector<std::uint64_t> frontier{serial};
        std::vector<std::uint64_t> seen;
        while (!frontier.empty()) {
            const std::uint64_t s = frontier.back();
            frontier.pop_back();
            if (std::find(seen.begin(), seen.end(), s) != seen.end())
                continue;
            seen.push_back(s);
            const auto it = FindSerial(s);
            if (it == m_entries.end())
                continue;
            for (const auto& caller : it->callers) {
                if (caller == self)
                    return s != serial;
                for (const auto& [waiter, awaited] : m_waiting)
                    if (waiter == caller)
                        frontier.push_back(awaited);
            }
        }
        return false;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_callEnded;
    std::vector<TEntry> m_entries;
    std::vector<std::pair<std::thread::id, std::uint64_t>> m_waiting; // threads inside Remove, and whom they wait for
    std::uint64_t m_lastSerial = 0;
};

} // namespace tarvell::sys
