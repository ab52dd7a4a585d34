#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "core/sys/call_registry.h"
#include "platform/sync/event.h"

using tarvell::platform::CEvent;
using tarvell::sys::CCallRegistry;

namespace {

using TRegistry = CCallRegistry<int>;
using TResult = TRegistry::TRemoveResult;

std::uint64_t SerialOf(TRegistry& r, int* item)
{
    auto call = r.EnterFirst([&](const TRegistry::TEntry& e) { return e.item == item; });
    return call ? call.GetSerial() : 0;
}

} // namespace

TEST(CallRegistry, RemovalResults)
{
    TRegistry r;
    int a = 0, b = 0;
    EXPECT_FALSE(r.Add(nullptr));
    EXPECT_TRUE(r.Add(&a));
    EXPECT_FALSE(r.Add(&a)); // listed once
    EXPECT_EQ(r.Remove(&b), TResult::kNotListed);
    EXPECT_EQ(r.Remove(nullptr), TResult::kNotListed);

    const std::uint64_t serial = SerialOf(r, &a);
    {
        auto call = r.Enter(serial);
        ASSERT_TRUE(call);
        EXPECT_EQ(call.Get(), &a);
        // From inside its own call: at once, and no further call starts.
        EXPECT_EQ(r.Remove(&a), TResult::kInsideOwnCall);
        EXPECT_FALSE(r.Enter(serial));
        EXPECT_EQ(r.GetCount(), 0u);
        EXPECT_FALSE(r.Purge()); // the entry of the running call stays
        // Listed again while the old call runs: a new entry.
        EXPECT_TRUE(r.Add(&a));
        EXPECT_EQ(r.GetSerials().size(), 1u);
        EXPECT_NE(r.GetSerials()[0], serial);
    }
    EXPECT_EQ(r.Remove(&a), TResult::kRemoved);
    EXPECT_TRUE(r.Purge());
}

TEST(CallRegistry, OrderedByAddressOrByAddition)
{
    int items[3] = {0, 0, 0};
    CCallRegistry<int, true> byAddress;
    TRegistry byAddition;
    for (int* p : {&items[2], &items[0], &items[1]}) {
        byAddress.Add(p);
        byAddition.Add(p);
    }
    auto order = [](auto& r) {
        std::vector<int*> seen;
        for (;;) {
            auto call = r.EnterFirst([&](const auto& e) {
                return std::find(seen.begin(), seen.end(), e.item) == seen.end();
            });
            if (!call)
                return seen;
            seen.push_back(call.Get());
        }
    };
    EXPECT_EQ(order(byAddress), (std::vector<int*>{&items[0], &items[1], &items[2]}));
    EXPECT_EQ(order(byAddition), (std::vector<int*>{&items[2], &items[0], &items[1]}));
}

// Two threads, each inside a call to one object, each removing the object
// the other is inside: waiting for each other would never end. One of them
// must back off (and say so); the other waits for that call to end.
TEST(CallRegistry, CrossedRemovalsFromInsideCallsDoNotDeadlock)
{
    for (int round = 0; round < 200; ++round) {
        TRegistry r;
        int x = 0, y = 0;
        r.Add(&x);
        r.Add(&y);
        const std::uint64_t sx = SerialOf(r, &x), sy = SerialOf(r, &y);
        std::latch bothInside(2);
        TResult fromX{}, fromY{};
        CEvent done{true, false};
        std::thread a([&] {
            auto call = r.Enter(sx);
            bothInside.arrive_and_wait();
            fromX = r.Remove(&y);
        });
        std::thread b([&] {
            auto call = r.Enter(sy);
            bothInside.arrive_and_wait();
            fromY = r.Remove(&x);
        });
        std::thread watch([&] {
            a.join();
            b.join();
            done.Set();
        });
        if (done.Wait(60000) != 0) { // only a deadlock gets here
            std::fprintf(stderr, "crossed removals deadlocked\n");
            std::_Exit(1);
        }
        watch.join();
        const bool oneWaited = (fromX == TResult::kRemoved && fromY == TResult::kInUse) ||
                               (fromX == TResult::kInUse && fromY == TResult::kRemoved);
        EXPECT_TRUE(oneWaited) << round;
        EXPECT_TRUE(r.Purge());
    }
}
