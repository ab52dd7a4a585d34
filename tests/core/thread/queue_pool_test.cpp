/*
 * Tests CQueueProcessor, a bounded FIFO whose single worker thread hands each item to a handler,
 * and CThreadsPool, whose workers each take pending items. The tests check refusals before Start
 * and when full, delivery order, how many items may be pending, and how Stop ends a run. Handlers
 * use events to hold workers inside Process, so that the tests can inspect a running pool and then
 * release it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/thread/queue_processor.h"
#include "core/thread/threads_pool.h"
#include "platform/sync/thread_id.h"

using namespace tarvell::thread;
using tarvell::platform::CEvent;

namespace {
// done is set once exactly expect items have arrived, which lets the test wait for a known total.
struct Collector : CQueueProcessorFunction<300, int> {
    std::mutex m;
    std::vector<int> items;
    CEvent done{true, false};
    std::size_t expect = 0;
    void OnThreadStart() override {}
    void OnThreadFinish() override {}
    void Process(int* item) override
    {
        std::lock_guard g(m);
        items.push_back(*item);
        if (items.size() == expect)
            done.Set();
    }
};
} // namespace

TEST(QueueProcessor, BoundAndDeliveryOrder)
{
    // Filling 4056 items succeeds and the next one is refused, which is the bound this test relies
    // on.
    CQueueProcessor<300, int, 4056> q;
    Collector c;
    EXPECT_EQ(q.Start(), 1805u);  // no handler
    for (int i = 0; i < 4056; ++i)
        ASSERT_EQ(q.Add(i), 0u);
    // The refused item is not queued, and the size stays at 4056.
    EXPECT_EQ(q.Add(4056), 4u);
    EXPECT_EQ(q.GetQueueSize(), 4056u);

    // The 4056 items queued before Start, plus 500 from each of the two producers.
    c.expect = 4056 + 1000;
    q.SetHandler(&c);
    ASSERT_EQ(q.Start(), 0u);
    // Start on a processor that is already running returns 170.
    EXPECT_EQ(q.Start(), 170u);
    // Producers from two threads while the worker drains: each one's order holds.
    std::thread producer([&] {
        for (int i = 0; i < 500; ++i)
            while (q.Add(100000 + i) != 0) std::this_thread::yield();
    });
    for (int i = 0; i < 500; ++i)
        while (q.Add(200000 + i) != 0) std::this_thread::yield();
    producer.join();
    c.done.Wait();
    q.Stop();
    ASSERT_EQ(c.items.size(), 5056u);
    // Items queued before Start come out in exactly the order they were added.
    for (int i = 0; i < 4056; ++i)
        ASSERT_EQ(c.items[i], i);
    int lastA = -1, lastB = -1;
    // After that prefix the two producers interleave freely, so order is checked only within each
    // producer's range of values.
    for (std::size_t i = 4056; i < c.items.size(); ++i) {
        int v = c.items[i];
        int& last = v >= 200000 ? lastB : lastA;
        EXPECT_GT(v, last);
        last = v;
    }
}

TEST(QueueProcessor, SingleSlotRefusesSecondItem)
{
    CQueueProcessor<200, int, 1> q;
    EXPECT_EQ(q.Add(1), 0u);
    EXPECT_EQ(q.Add(2), 4u);
    // Stop on a processor that was never started discards what is queued.
    q.Stop();  // never started: empties the queue
    EXPECT_EQ(q.GetQueueSize(), 0u);
}

namespace {
// A pool client that can be held inside Process with a gate.
struct PoolClient : CThreadsPoolFunction<200, int> {
    std::mutex m;
    // The thread id lets the test see how many distinct workers handled the items.
    std::vector<std::pair<int, std::uint32_t>> seen;  // item, thread id
    CEvent gate{true, true};
    std::atomic<int> inside{0};
    CEvent allInside{true, false};
    int expectInside = 0;
    CEvent processed{false, false};
    void OnThreadStart() override {}
    void OnThreadFinish() override {}
    void Process(int* item) override
    {
        {
            std::lock_guard g(m);
            seen.emplace_back(*item, tarvell::platform::GetCurrentThreadId());
        }
        // The worker that brings the count up to expectInside sets allInside. The test sets
        // expectInside before starting the workers.
        if (++inside == expectInside)
            allInside.Set();
        gate.Wait();
        --inside;
        processed.Set();
    }
};
} // namespace

TEST(ThreadsPool, DealsPendingItemsOnePerWorker)
{
    CThreadsPool<200, int, 1> pool;
    PoolClient client;
    client.gate.Reset();
    client.expectInside = 3;
    pool.SetPoolFunction(&client);
    // Three workers and three items queued before Start: the test expects each worker to take a
    // different item on its own thread.
    pool.SetWorkerCount(3);
    EXPECT_EQ(pool.Add(1), 0u);
    EXPECT_EQ(pool.Add(2), 0u);
    EXPECT_EQ(pool.Add(3), 0u);
    EXPECT_FALSE(pool.IsRunning());
    ASSERT_EQ(pool.Start(), 0u);
    EXPECT_EQ(pool.Start(), 170u);
    client.allInside.Wait();
    {
        std::lock_guard g(client.m);
        std::set<int> items;
        std::set<std::uint32_t> threads;
        for (auto& [item, tid] : client.seen) {
            items.insert(item);
            threads.insert(tid);
        }
        EXPECT_EQ(items, (std::set<int>{1, 2, 3}));
        EXPECT_EQ(threads.size(), 3u);
    }
    // Every worker is busy: each takes one more queued item, then the pool is full.
    EXPECT_EQ(pool.Add(4), 0u);
    EXPECT_EQ(pool.Add(5), 0u);
    EXPECT_EQ(pool.Add(6), 0u);
    // With all three workers busy and each holding one more pending item, a fourth Add is refused
    // with 4.
    EXPECT_EQ(pool.Add(7), 4u);
    client.gate.Set();
    // The gate opens before Stop so the held workers can return, because Stop waits for them.
    pool.Stop();
    EXPECT_FALSE(pool.IsRunning());
}

TEST(ThreadsPool, PendingItemsAreBoundedAndLeftoversEndWithTheRun)
{
    CThreadsPool<200, int, 1> pool;
    PoolClient client;
    pool.SetPoolFunction(&client);
    pool.SetWorkerCount(3);
    // Before Start at most one item per worker waits; more go back to the caller.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(pool.Add(i), 0u);
    // Three workers with one pending item each allow three items, so the fourth is refused.
    EXPECT_EQ(pool.Add(4), 4u);
    EXPECT_EQ(pool.GetPendingCount(), 3u);

    // Fewer workers than items: the one left over is reported, kept while
    // this run lasts, and discarded by Stop.
    client.gate.Reset();
    client.expectInside = 2;
    pool.SetWorkerCount(2);
    // Three items are pending but only two workers exist, so Start reports the leftover with 4,
    // yet the run proceeds. The extra item stays pending until Stop clears it.
    EXPECT_EQ(pool.Start(), 4u);
    EXPECT_EQ(pool.GetPendingCount(), 1u);
    client.allInside.Wait();
    client.gate.Set();
    pool.Stop();
    EXPECT_EQ(pool.GetPendingCount(), 0u);

    // The next run handles its own items only.
    {
        std::lock_guard g(client.m);
        client.seen.clear();
    }
    // The client state is reset so the second run's checks see only its own items.
    client.inside = 0;
    client.allInside.Reset();
    client.gate.Reset();
    EXPECT_EQ(pool.Add(10), 0u);
    EXPECT_EQ(pool.Add(11), 0u);
    EXPECT_EQ(pool.Start(), 0u);
    client.allInside.Wait();
    {
        std::lock_guard g(client.m);
        std::set<int> items;
        for (auto& [item, tid] : client.seen)
            items.insert(item);
        EXPECT_EQ(items, (std::set<int>{10, 11}));
    }
    client.gate.Set();
    pool.Stop();
}

TEST(ThreadsPool, IsRunningDoesNotBlockBehindAStoppingPool)
{
    CThreadsPool<200, int, 1> pool;
    PoolClient client;
    client.gate.Reset();
    client.expectInside = 1;
    pool.SetPoolFunction(&client);
    pool.SetWorkerCount(1);
    ASSERT_EQ(pool.Start(), 0u);
    ASSERT_EQ(pool.Add(1), 0u);
    client.allInside.Wait();
    // Stop blocks until the held worker leaves Process, so it runs on a separate thread while the
    // gate stays closed.
    std::thread stopper([&] { pool.Stop(); });  // waits for the held worker
    // Answers at once while Stop waits.
    EXPECT_TRUE(pool.IsRunning());
    client.gate.Set();
    stopper.join();
    EXPECT_FALSE(pool.IsRunning());
}

TEST(ThreadsPool, StartStopLoop)
{
    PoolClient client;
    // Only one round in three calls Stop; the others leave the pool's destructor to end its four
    // running workers.
    for (int round = 0; round < 100; ++round) {
        CThreadsPool<200, int, 1> pool;
        pool.SetPoolFunction(&client);
        pool.SetWorkerCount(4);
        for (int i = 0; i < 4; ++i)
            pool.Add(i);
        ASSERT_EQ(pool.Start(), 0u);
        // Called right after Start, racing with the workers as they pick up the four queued items.
        pool.WakeWorkers();
        if (round % 3 == 0)
            pool.Stop();
    }
}
