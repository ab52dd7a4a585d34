/*
 * Tests CEvent and WaitForEvents. A manual-reset event stays signalled until Reset, while an
 * auto-reset event is consumed by the wait that sees it. Waiting on several events returns
 * kWaitObject0 plus the lowest signalled index. Further tests check wake-ups across threads, that
 * each auto-reset signal reaches exactly one of many waiters, and that GetCurrentThreadId differs
 * between threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/thread_id.h"

using namespace tarvell::platform;

TEST(Event, ManualResetStaysSignalledAutoResetIsConsumed)
{
    // The first argument chooses manual reset and the second the initial signalled state, as the
    // waits below show.
    CEvent manual(true, false);
    EXPECT_EQ(manual.Wait(0), kWaitTimeout);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), kWaitObject0);
    EXPECT_EQ(manual.Wait(0), kWaitObject0);
    manual.Reset();
    EXPECT_EQ(manual.Wait(10), kWaitTimeout);

    CEvent autoReset(false, true);
    EXPECT_EQ(autoReset.Wait(0), kWaitObject0);
    EXPECT_EQ(autoReset.Wait(0), kWaitTimeout);
}

TEST(Event, WaitOnSeveralReturnsFirstSignalledIndex)
{
    CEvent a, b(false, false);
    CEvent* both[] = {&a, &b};
    EXPECT_EQ(WaitForEvents(both, 2, 0), kWaitTimeout);
    b.Set();
    EXPECT_EQ(WaitForEvents(both, 2, 0), kWaitObject0 + 1);
    EXPECT_EQ(WaitForEvents(both, 2, 0), kWaitTimeout);  // b was auto reset
    a.Set();
    b.Set();
    EXPECT_EQ(WaitForEvents(both, 2, 0), kWaitObject0);  // lowest index wins
    // Waiting on no events at all is a failure, not a time-out.
    EXPECT_EQ(WaitForEvents(nullptr, 0, 0), kWaitFailed);
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    // Repeated so that Set can land both before and after the waiter has started waiting.
    for (int i = 0; i < 200; ++i) {
        CEvent stop, request;
        std::uint32_t got = kWaitFailed;
        std::thread waiter([&] { got = WaitForEvents({&stop, &request}, kWaitInfinite); });
        request.Set();
        waiter.join();
        EXPECT_EQ(got, kWaitObject0 + 1);
    }
}

// Many threads wait on a shared auto-reset event together with stop events
// of their own: each signal goes to exactly one of them, none is lost, and
// each stop reaches its own waiter only.
TEST(Event, AutoResetSignalGoesToOneOfManyWaiters)
{
    constexpr int kWaiters = 16;
    constexpr int kSignals = 2000;
    CEvent work(false, false);
    // taken hands each signal back, so work is only Set again once a waiter has consumed the
    // previous signal. Otherwise two Sets on an already signalled auto-reset event would merge
    // into one, and handled would fall short.
    CEvent taken(false, false);
    std::atomic<int> handled{0};
    std::vector<std::unique_ptr<CEvent>> stops;
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        stops.push_back(std::make_unique<CEvent>(true, false));
        // Each waiter gets its own manual-reset stop, which stays set until that thread sees it
        // and leaves the loop.
        waiters.emplace_back([&, stop = stops.back().get()] {
            while (WaitForEvents({stop, &work}, kWaitInfinite) == kWaitObject0 + 1) {
                ++handled;
                taken.Set();
            }
        });
    }
    for (int n = 0; n < kSignals; ++n) {
        work.Set();
        ASSERT_EQ(taken.Wait(), kWaitObject0);
    }
    for (auto& stop : stops)
        stop->Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(handled.load(), kSignals);
    // Every signal was consumed, so work ends unsignalled.
    EXPECT_FALSE(work.IsSignalled());
}

TEST(ThreadId, DiffersBetweenThreads)
{
    std::uint32_t other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, GetCurrentThreadId());
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}
