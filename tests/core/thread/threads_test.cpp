/*
 * Exercises three thread wrappers: a base thread that runs one function object, a request thread
 * that passes codes to a handler, and a repeat thread that calls a handler on an interval and on
 * request. The helper recorders log each code under a mutex and expose events, so a test can hold
 * the worker inside a handler and release it later; this makes coalescing and ordering
 * deterministic. The tests check the status codes of Start, Wait and SetInterval. They also check
 * that a finished or stopped thread starts again, that a throwing handler or a Stop from inside
 * the handler leaves the thread usable, and that rapid create/destroy cycles complete.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/thread/repeat_thread.h"
#include "core/thread/request_thread.h"

using namespace tarvell::thread;
using tarvell::platform::CEvent;

namespace {

// Records requests; can be held inside a call with a gate.
struct RequestRecorder : CRequestThreadFunction<1>, CRequestThreadCallback<1> {
    // Guards both codes and done, which the worker thread writes while the test thread reads them.
    std::mutex m;
    std::vector<std::uint32_t> codes;
    CEvent entered{true, false};
    CEvent gate{true, true};
    std::condition_variable doneCv;
    // Counted only after the handler has passed the gate, so WaitDone(n) returns once n calls have
    // gone through the gate, not merely entered.
    std::size_t done = 0;
    std::atomic<int> starts{0}, finishes{0};
    bool throwOnce = false;

    // Records the code before setting entered, so a test woken by entered already sees the code.
    // It then blocks on gate. The throw comes after done is counted, so WaitDone still sees the
    // failing call.
    void OnRequest(std::uint32_t code) override
    {
        {
            std::lock_guard g(m);
            codes.push_back(code);
        }
        entered.Set();
        gate.Wait();
        {
            std::lock_guard g(m);
            ++done;
        }
        // Notified outside the lock; the waiter's predicate rechecks done under m, so no wake is
        // lost.
        doneCv.notify_all();
        if (throwOnce) {
            throwOnce = false;
            throw std::runtime_error("handler failure");
        }
    }
    void OnThreadStart() override { ++starts; }
    void OnThreadFinish() override { ++finishes; }
    std::vector<std::uint32_t> Codes()
    {
        std::lock_guard g(m);
        return codes;
    }
    // Waits until n calls have completed.
    void WaitDone(std::size_t n)
    {
        std::unique_lock g(m);
        doneCv.wait(g, [&] { return done >= n; });
    }
};

// Run blocks until gate is set, which keeps the thread running so that a second Start and a timed
// Wait meet a busy thread.
struct Runner : CBaseThreadFunction<0> {
    CEvent gate{true, false};
    void Run() override { gate.Wait(); }
};

} // namespace

TEST(BaseThread, StartCodesWaitAndRestart)
{
    CBaseThread<0> t;
    // Wait on a thread that never started returns 0 at once instead of blocking.
    EXPECT_EQ(t.Wait(), 0u);  // never started
    // With no function set, Start refuses with 87.
    EXPECT_EQ(t.Start(), 87u);

    Runner r;
    t.SetFunction(&r);
    EXPECT_EQ(t.Start(), 0u);
    // A second Start while Run is still blocked returns 170 rather than starting another thread.
    EXPECT_EQ(t.Start(), 170u);
    // The timed Wait gives up with 258 because Run stays blocked on its gate.
    EXPECT_EQ(t.Wait(20), 258u);
    r.gate.Set();
    EXPECT_EQ(t.Wait(), 0u);
    EXPECT_FALSE(t.IsRunning());
    // A finished thread can be started again.
    EXPECT_EQ(t.Start(), 0u);
    EXPECT_EQ(t.Wait(), 0u);
    // Close on a thread that has already finished must leave it not running.
    t.Close();
    EXPECT_FALSE(t.IsRunning());
}

TEST(RequestThread, StartCodesAndRestartAfterStop)
{
    CRequestThread<1> t;
    // Start without a request function fails with 87, as the base thread does.
    EXPECT_EQ(t.Start(), 87u);
    RequestRecorder rec;
    t.SetRequestFunction(&rec);
    t.SetRequestCallback(&rec);
    EXPECT_EQ(t.Start(), 0u);
    EXPECT_EQ(t.Start(), 170u);
    // The test never resets gate here, so the handler passes straight through and WaitDone(1)
    // returns.
    t.Request(5);
    rec.WaitDone(1);
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    // Start and finish callbacks fire once for this first life; the counts are checked before the
    // restart.
    EXPECT_EQ(rec.starts.load(), 1);
    EXPECT_EQ(rec.finishes.load(), 1);

    // After Stop the same object starts a new worker, and requests reach the same handler.
    EXPECT_EQ(t.Start(), 0u);
    t.Request(6);
    rec.WaitDone(2);
    t.Stop();
    EXPECT_EQ(rec.Codes(), (std::vector<std::uint32_t>{5, 6}));
}

TEST(RequestThread, RequestsMadeWhileBusyCoalesceToTheLast)
{
    CRequestThread<1> t;
    RequestRecorder rec;
    t.SetRequestFunction(&rec);
    ASSERT_EQ(t.Start(), 0u);
    // Closing the gate makes the first call block inside OnRequest, so the later requests arrive
    // while the thread is busy.
    rec.gate.Reset();
    t.Request(1);
    rec.entered.Wait();  // the thread is inside the first call
    // Requests 2, 3 and 4 arrive during the first call. Only the last one survives, so the
    // expected log is {1, 4}; any queueing would add 2 and 3.
    t.Request(2);
    t.Request(3);
    t.Request(4);
    // Cleared before the gate opens so that entered reflects only the second call.
    rec.entered.Reset();
    rec.gate.Set();
    // Waits for exactly two completed calls: the held first one and the coalesced one.
    rec.WaitDone(2);
    t.Stop();
    EXPECT_EQ(rec.Codes(), (std::vector<std::uint32_t>{1, 4}));
}

TEST(RequestThread, BurstAlwaysEndsWithTheLastRequestDelivered)
{
    struct Last : CRequestThreadFunction<1> {
        std::atomic<std::uint32_t> last{0};
        std::atomic<bool> ordered{true};
        CEvent done{true, false};
        void OnRequest(std::uint32_t code) override
        {
            // Codes may be skipped by coalescing, but a code equal to or below the previous one
            // means a repeat or a reorder.
            if (code <= last.load())
                ordered = false;
            last = code;
            // The test ends only when 10000 itself is delivered, so a burst must always finish
            // with its last request even if earlier ones merge.
            if (code == 10000)
                done.Set();
        }
    } f;
    CRequestThread<1> t;
    t.SetRequestFunction(&f);
    ASSERT_EQ(t.Start(), 0u);
    for (std::uint32_t i = 1; i <= 10000; ++i)
        ASSERT_TRUE(t.Request(i));
    f.done.Wait();
    t.Stop();
    EXPECT_EQ(f.last.load(), 10000u);
    EXPECT_TRUE(f.ordered.load());
}

TEST(RequestThread, ThrowingHandlerDoesNotEndTheThread)
{
    CRequestThread<1> t;
    RequestRecorder rec;
    // The first call throws after it has been logged and counted; the second request shows that
    // the worker loop kept going.
    rec.throwOnce = true;
    t.SetRequestFunction(&rec);
    ASSERT_EQ(t.Start(), 0u);
    t.Request(1);
    rec.WaitDone(1);
    t.Request(2);
    rec.WaitDone(2);
    t.Stop();
    EXPECT_EQ(rec.Codes(), (std::vector<std::uint32_t>{1, 2}));
}

TEST(RequestThread, StopFromInsideTheHandler)
{
    struct SelfStop : CRequestThreadFunction<1> {
        CRequestThread<1>* thread = nullptr;
        CEvent stopped{true, false};
        void OnRequest(std::uint32_t) override
        {
            // Stop runs on the worker thread itself here, so it has to end the loop without
            // joining its own thread.
            thread->Stop();  // must not wait on itself
            stopped.Set();
        }
    } f;
    CRequestThread<1> t;
    f.thread = &t;
    t.SetRequestFunction(&f);
    ASSERT_EQ(t.Start(), 0u);
    t.Request(1);
    f.stopped.Wait();
    // Wait on a thread that ended itself still returns 0 and leaves it not running.
    EXPECT_EQ(t.Wait(), 0u);
    EXPECT_FALSE(t.IsRunning());
    // It starts again after ending itself.
    EXPECT_EQ(t.Start(), 0u);
    t.Stop();
}

TEST(RequestThread, CreateStartRequestDestroyLoop)
{
    // Many short lives catch a stop/destructor race that one life would not.
    struct Nop : CRequestThreadFunction<1> {
        void OnRequest(std::uint32_t) override {}
    } f;
    // Odd lives stop explicitly; even lives leave destruction to stop a thread that may still have
    // a request pending.
    for (int i = 0; i < 500; ++i) {
        CRequestThread<1> t;
        t.SetRequestFunction(&f);
        ASSERT_EQ(t.Start(), 0u);
        t.Request(static_cast<std::uint32_t>(i));
        if (i % 2)
            t.Stop();
    }
}

namespace {
struct RepeatRecorder : CRepeatThreadFunction<100> {
    std::mutex m;
    std::vector<std::uint32_t> codes;
    CEvent called{false, false};
    // Value each call returns; a non-zero value ends the thread only after SetStopOnResult(true).
    std::int32_t result = 0;
    std::int32_t OnRepeat(std::uint32_t code) override
    {
        {
            std::lock_guard g(m);
            codes.push_back(code);
        }
        called.Set();
        return result;
    }
    std::vector<std::uint32_t> Codes()
    {
        std::lock_guard g(m);
        return codes;
    }
};
} // namespace

TEST(RepeatThread, IntervalChangeWakesOnceAndSameValueDoesNot)
{
    CRepeatThread<100> t;
    RepeatRecorder rec;
    // Without a repeat function both Start and SetInterval(-1) fail with 87; the negative interval
    // is also refused.
    EXPECT_EQ(t.Start(), 87u);
    t.SetRepeatFunction(&rec);
    EXPECT_EQ(t.SetInterval(-1), 87u);
    EXPECT_EQ(t.SetInterval(3600000), 0u);  // an hour: no tick during the test
    ASSERT_EQ(t.Start(), 0u);
    EXPECT_EQ(t.Start(), 170u);
    t.Request(1);
    rec.called.Wait();
    // A changed interval wakes the worker once right away, and that call receives code 0.
    EXPECT_EQ(t.SetInterval(3599999), 0u);  // new value: one step at once, code 0
    rec.called.Wait();
    EXPECT_EQ(t.SetInterval(3599999), 0u);  // same value: no wake
    t.SetStopOnResult(false);               // same value: no wake
    t.Request(7);
    rec.called.Wait();
    t.Stop();
    // An extra wake from the repeated interval or the unchanged stop flag would put another 0
    // before 7.
    EXPECT_EQ(rec.Codes(), (std::vector<std::uint32_t>{1, 0, 7}));
}

TEST(RepeatThread, TicksAndStopsOnResultOnlyWhenAsked)
{
    CRepeatThread<100> t;
    RepeatRecorder rec;
    t.SetRepeatFunction(&rec);
    // A 1 ms interval makes ticks arrive quickly. Its return value is not checked here.
    t.SetInterval(1);
    // Non-zero, but with stop-on-result clear the thread ignores it and keeps ticking.
    rec.result = 259;
    ASSERT_EQ(t.Start(), 0u);
    for (int i = 0; i < 3; ++i)
        rec.called.Wait();  // keeps ticking: stop-on-result is clear
    EXPECT_TRUE(t.IsRunning());
    // Turning the flag on makes the next non-zero result end the loop, so the untimed Wait
    // returns.
    t.SetStopOnResult(true);
    EXPECT_EQ(t.Wait(), 0u);  // ends by itself on the next non-zero result
    EXPECT_FALSE(t.IsRunning());
    // Stop on a thread that has already ended itself must be harmless.
    t.Stop();
}
