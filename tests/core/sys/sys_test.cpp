/*
 * Tests the core sys helpers one by one: result codes split into module and system halves, a
 * recursive critical section, lock-guarded value holders under contention, reference counting in
 * CSharedPtr, and the item id generator. Each test stands alone and runs its threads to completion
 * before checking.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/general/item_id_generator.h"
#include "core/sys/cs_wrapper.h"
#include "core/sys/locked_value.h"
#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"
#include "core/sys/shared_ptr.h"

using tarvell::smartptr::CSharedPtr;

// A result succeeds only when both halves are zero. A nonzero system half alone, as in
// MakeResult(0, 5), already counts as failure.
TEST(Result, OnlyBothHalvesZeroIsSuccess)
{
    struct Case { TResult r; bool ok; } cases[] = {
        {0, true},
        {MakeResult(0, 5), false},
        {MakeResult(14100, 0), false},
        {MakeResult(14100, 12002), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSucceeded(c.r), c.ok) << c.r;
        EXPECT_EQ(IsFailed(c.r), !c.ok) << c.r;
    }
    EXPECT_EQ(GetModuleCode(MakeResult(14100, 12002)), 14100u);
    EXPECT_EQ(GetSystemCode(MakeResult(14100, 12002)), 12002u);
}

TEST(CsWrapper, IsRecursiveAndExcludesOtherThreads)
{
    tarvell::sys::CCsWrapper cs;
    cs.Lock();
    // A second entry on the same thread succeeds, so two Unlock calls are needed before another
    // thread can get in.
    EXPECT_TRUE(cs.TryLock());  // same thread enters again
    bool otherGot = true;
    std::thread([&] { otherGot = cs.TryLock(); }).join();
    EXPECT_FALSE(otherGot);
    cs.Unlock();
    cs.Unlock();
    std::thread([&] { otherGot = cs.TryLock(); if (otherGot) cs.Unlock(); }).join();
    EXPECT_TRUE(otherGot);
}

TEST(SafeDataHolder, CompoundUpdatesFromManyThreadsAreNotLost)
{
    tarvell::sys::CSafeDataHolder<std::vector<int>> holder;
    tarvell::sys::TLockedValue<int> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // Holding the lock around Value() makes each push_back atomic: 8 threads times
                // 1000 pushes gives 8000.
                holder.Lock();
                holder.Value().push_back(i);
                holder.Unlock();
                counter.Lock();
                ++counter.Value();
                counter.Unlock();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(holder.Get().size(), 8000u);
    EXPECT_EQ(counter.Get(), 8000);
    tarvell::sys::TLockedValue<bool> flag(true);
    EXPECT_TRUE(tarvell::sys::GetLockedBool(flag));
    // Exchange stores false and returns the previous value, true.
    EXPECT_TRUE(flag.Exchange(false));
    EXPECT_FALSE(tarvell::sys::GetLockedBool(flag));
}

namespace {
struct Tracked {
    explicit Tracked(int* deletions) : deletions(deletions) {}
    // Counts destructions through a shared int so the test can see when an owner deletes the
    // object.
    virtual ~Tracked() { ++*deletions; }
    int* deletions;
};
} // namespace

TEST(SharedPtr, OwnershipRules)
{
    int deletions = 0;
    {
        CSharedPtr<Tracked> a(new Tracked(&deletions));
        {
            CSharedPtr<Tracked> b(a);
            EXPECT_EQ(a.UseCount(), 2u);
        }
        EXPECT_EQ(deletions, 0);  // deleted only when the last copy goes
    }
    EXPECT_EQ(deletions, 1);

    // Reset with the pointer already held keeps the object.
    deletions = 0;
    auto* raw = new Tracked(&deletions);
    CSharedPtr<Tracked> p(raw);
    // Resetting to the pointer already held must not delete it, and the count stays at 1.
    p.Reset(raw);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(p.Get(), raw);
    EXPECT_EQ(p.UseCount(), 1u);

    // Reset of one copy leaves the object alive for the other.
    CSharedPtr<Tracked> q(p);
    // p moves to a new object while q still holds raw, so raw is deleted only by q.Reset.
    p.Reset(new Tracked(&deletions));
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(q.Get(), raw);
    q.Reset();
    EXPECT_EQ(deletions, 1);

    // Null pointers have no counter and copying them touches nothing.
    CSharedPtr<Tracked> n;
    CSharedPtr<Tracked> n2(n);
    EXPECT_FALSE(n2);
    EXPECT_EQ(n2.UseCount(), 0u);
    // Assigning from p adds one to its count (2), and assigning the null n releases it again (1).
    n2 = p;
    EXPECT_EQ(p.UseCount(), 2u);
    n2 = n;
    EXPECT_EQ(p.UseCount(), 1u);
}

TEST(ItemIdGenerator, StartsAtOneAndNeverRepeatsAcrossThreads)
{
    tarvell::general::CItemIdGenerator gen;
    EXPECT_EQ(gen.GetCurrentId(), 0u);
    EXPECT_EQ(gen.GetNextId(), 1u);
    EXPECT_EQ(gen.GetNextId(), 2u);
    EXPECT_EQ(gen.GetNextId(), 3u);
    EXPECT_EQ(gen.GetCurrentId(), 3u);

    std::vector<std::vector<std::uint64_t>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { for (int i = 0; i < 1000; ++i) got[t].push_back(gen.GetNextId()); });
    for (auto& t : threads) t.join();
    std::set<std::uint64_t> all;
    for (auto& v : got) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 4000u);
    // Three ids were issued earlier plus 4000 from the threads; GetCurrentId gives the last id
    // issued.
    EXPECT_EQ(gen.GetCurrentId(), 4003u);
}
