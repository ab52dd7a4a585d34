/*
 * Tests the hooks that CSettingsStore calls on each read (provider trigger) and each write
 * (changer trigger), which may swap the value passing through. The tests check that a swap applies
 * in both directions and that removing the triggers shows the raw stored form. They check that a
 * provider trigger still runs when the read fails, and that the read keeps its failure status.
 * They also check that a changer's replacement must still fit the held type, that triggers can
 * re-enter the store from other threads, and that the store holds up under many threads at once.
 */
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/settings_store.h"
#include "core/sys/result.h"

namespace {

using tarvell::settings::CSettingsChangerTrigger;
using tarvell::settings::CSettingsProviderTrigger;
using tarvell::settings::CSettingsStore;
using tarvell::sys::kErrNotFound;
using tarvell::sys::kErrNotSupported;

// Keeps one setting in an encoded form: reversed in the store, plain outside.
class CReversingTriggers : public CSettingsProviderTrigger, public CSettingsChangerTrigger {
public:
    // Both directions reverse the text, so "abc" is stored as "cba" and read back as "abc".
    // Returning false for any other name leaves that value as it is.
    bool OnGetString(const std::wstring& name, const std::wstring& value, std::wstring& replacement) override
    {
        if (name != L"Secret")
            return false;
        replacement.assign(value.rbegin(), value.rend());
        return true;
    }
    bool OnSetString(const std::wstring& name, const std::wstring& value, std::wstring& replacement) override
    {
        if (name != L"Secret")
            return false;
        replacement.assign(value.rbegin(), value.rend());
        return true;
    }
};

TEST(SettingsTriggers, ReplaceValuesOnTheWayInAndOut)
{
    CSettingsStore store;
    CReversingTriggers triggers;
    store.SetProviderTrigger(&triggers);
    store.SetChangerTrigger(&triggers);

    // Secret passes through OnSetString and is stored reversed. Plain gets false from the trigger
    // and is stored as given.
    EXPECT_EQ(store.SetString(L"Secret", L"abc"), 0u);
    EXPECT_EQ(store.SetString(L"Plain", L"abc"), 0u);
    std::wstring value;
    EXPECT_EQ(store.GetString(L"Secret", value), 0u);
    EXPECT_EQ(value, L"abc");

    // Without the triggers the stored form shows.
    store.SetProviderTrigger(nullptr);
    store.SetChangerTrigger(nullptr);
    // With the triggers cleared, GetString returns exactly what was stored, so the reversal done
    // on write becomes visible.
    EXPECT_EQ(store.GetString(L"Secret", value), 0u);
    EXPECT_EQ(value, L"cba");
    EXPECT_EQ(store.GetString(L"Plain", value), 0u);
    EXPECT_EQ(value, L"abc");
}

// Supplies a value for every int read and counts the calls.
class CDefaultingTrigger : public CSettingsProviderTrigger {
public:
    // Always returns true with 77, so every GetInt result ends as 77 whatever the store holds.
    // seen records the out value the store passed in.
    bool OnGetInt(const std::wstring& name, std::int32_t value, std::int32_t& replacement) override
    {
        seen = value;
        ++calls;
        replacement = 77;
        return true;
    }
    std::int32_t seen = 0;
    int calls = 0;
};

TEST(SettingsTriggers, ProviderTriggerRunsForMissingNamesButKeepsTheStatus)
{
    CSettingsStore store;
    CDefaultingTrigger trigger;
    store.SetProviderTrigger(&trigger);

    std::int32_t value = 5;
    // "missing" is absent, yet the trigger is still called with the caller's 5 and its 77 is
    // written out; only the status reports the miss.
    EXPECT_EQ(store.GetInt(L"missing", value), kErrNotFound);
    EXPECT_EQ(trigger.seen, 5); // the out value as it stood
    EXPECT_EQ(value, 77);

    // A refused conversion keeps its status too.
    store.SetString(L"text", L"x");
    value = 1;
    // "text" holds a string, so the int read is refused, but the trigger still runs with the value
    // 1 that the caller passed.
    EXPECT_EQ(store.GetInt(L"text", value), kErrNotSupported);
    EXPECT_EQ(trigger.seen, 1);
    EXPECT_EQ(value, 77);
    // One call for each of the two GetInt reads, whether the read failed or not.
    EXPECT_EQ(trigger.calls, 2);
}

TEST(SettingsTriggers, ChangerReplacementIsStillCheckedAgainstTheHeldType)
{
    struct CClamp : CSettingsChangerTrigger {
        bool OnSetInt(const std::wstring&, std::int32_t value, std::int32_t& replacement) override
        {
            // Caps the value at 6, so the 9 written below is stored as 6.
            replacement = value > 6 ? 6 : value;
            return true;
        }
    } clamp;
    CSettingsStore store;
    store.SetChangerTrigger(&clamp);
    EXPECT_EQ(store.SetInt(L"LogLevel", 9), 0u);
    std::int32_t level = 0;
    store.GetInt(L"LogLevel", level);
    EXPECT_EQ(level, 6);
    store.SetBool(L"flag", false);
    // flag holds a bool, so the clamped int replacement is still refused against that type and
    // flag keeps false.
    EXPECT_EQ(store.SetInt(L"flag", 1), kErrNotSupported);
    bool flag = true;
    store.GetBool(L"flag", flag);
    EXPECT_FALSE(flag);
}

// The triggers re-enter the store from another thread and wait for it: this
// only finishes when the store lock is not held around the trigger call.
class CReenteringTriggers : public CSettingsProviderTrigger, public CSettingsChangerTrigger {
public:
    explicit CReenteringTriggers(CSettingsStore& store) : m_store(store) {}

    // The result is value + other + mine. With Counter stored as 3 and Other as 30, this gives 3 +
    // 30 + 30 = 63.
    bool OnGetULong(const std::wstring& name, std::uint32_t value, std::uint32_t& replacement) override
    {
        if (name != L"Counter")
            return false;
        std::uint32_t other = 0;
        std::thread t([&] { m_store.GetULong(L"Other", other); });
        t.join();
        // And on this thread as well.
        std::uint32_t mine = 0;
        m_store.GetULong(L"Other", mine);
        replacement = value + other + mine;
        return true;
    }
    // Writes Other = value * 10 from a joined thread and Seen = value on this thread. Returning
    // false then stores Counter unchanged.
    bool OnSetULong(const std::wstring& name, std::uint32_t value, std::uint32_t& replacement) override
    {
        if (name != L"Counter")
            return false;
        std::thread t([&] { m_store.SetULong(L"Other", value * 10); });
        t.join();
        m_store.SetULong(L"Seen", value);
        return false;
    }

private:
    CSettingsStore& m_store;
};

TEST(SettingsTriggers, TriggersMayReadAndWriteTheSameStore)
{
    CSettingsStore store;
    CReenteringTriggers triggers(store);
    store.SetProviderTrigger(&triggers);
    store.SetChangerTrigger(&triggers);

    EXPECT_EQ(store.SetULong(L"Counter", 3), 0u);
    std::uint32_t seen = 0;
    EXPECT_EQ(store.GetULong(L"Seen", seen), 0u);
    EXPECT_EQ(seen, 3u);
    std::uint32_t counter = 0;
    EXPECT_EQ(store.GetULong(L"Counter", counter), 0u);
    // 3 is stored, and Other (3 * 10 = 30) is read once on the helper thread and once on this
    // thread.
    EXPECT_EQ(counter, 3u + 30u + 30u);
    // Counter, Other and Seen, the last two written from inside the changer trigger.
    EXPECT_EQ(store.GetCount(), 3u);
}

// Each thread writes its own key and shares "shared", which one thread or another removes every 50
// rounds. Only the per-thread keys are checked, because the final state of "shared" depends on
// timing.
TEST(SettingsStore, ManyThreadsReadAndWrite)
{
    CSettingsStore store;
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&store, t] {
            const std::wstring own = L"own" + std::to_wstring(t);
            for (int r = 0; r < kRounds; ++r) {
                store.SetULong(own, static_cast<std::uint32_t>(r));
                store.SetInt(L"shared", r);
                std::int32_t shared = 0;
                store.GetInt(L"shared", shared);
                std::wstring name;
                std::int32_t type = 0;
                store.GetAt(0, name, type);
                if (r % 50 == 0)
                    store.Remove(L"shared");
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        std::uint32_t v = 0;
        EXPECT_EQ(store.GetULong(L"own" + std::to_wstring(t), v), 0u);
        // Only this thread writes this key, and its last round writes kRounds - 1 = 499.
        EXPECT_EQ(v, static_cast<std::uint32_t>(kRounds - 1));
    }
}

} // namespace
