// Start/Stop races, slow stops and objects destroyed from their own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/logger/logger.h"
#include "core/thread/queue_processor.h"
#include "core/thread/repeat_thread.h"
#include "core/thread/request_thread.h"
#include "core/thread/stop_logger.h"
#include "core/thread/threads_pool.h"
#include "tests/core/logger/logger_test_support.h"

using namespace tarvell::thread;
using tarvell::platform::CEvent;

namespace {

// A generous limit that only a hang reaches: the test then fails at once
// instead of leaving a thread blocked for ever.
constexpr std::uint32_t kHangMs = 60000;

void WaitOrDie(CEvent& event, const char* what)
{
    if (event.Wait(kHangMs) != tarvell::platform::kWaitObject0) {
        std::fprintf(stderr, "hang: %s\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

// Runs `first` and `second` on two threads at the same moment, round after
// round, then `check` on the test thread once both have returned.
void RaceRounds(int rounds, const std::function<void()>& first, const std::function<void()>& second,
                const std::function<void()>& check)
{
    CEvent go1{false, false}, go2{false, false}, done1{false, false}, done2{false, false};
    std::atomic<bool> quit{false};
    auto driver = [&](CEvent& go, CEvent& done, const std::function<void()>& op) {
        for (;;) {
            go.Wait();
            if (quit)
                return;
            op();
            done.Set();
        }
    };
    std::thread t1(driver, std::ref(go1), std::ref(done1), std::cref(first));
    std::thread t2(driver, std::ref(go2), std::ref(done2), std::cref(second));
    for (int r = 0; r < rounds; ++r) {
        go1.Set();
        go2.Set();
        WaitOrDie(done1, "first operation of a round");
        WaitOrDie(done2, "second operation of a round");
        check();
    }
    quit = true;
    go1.Set();
    go2.Set();
    t1.join();
    t2.join();
}

struct NopRequest : CRequestThreadFunction<1> {
    void OnRequest(std::uint32_t) override {}
};
struct NopRepeat : CRepeatThreadFunction<100> {
    std::int32_t OnRepeat(std::uint32_t) override { return 0; }
};
struct NopQueue : CQueueProcessorFunction<300, int> {
    void OnThreadStart() override {}
    void Process(int*) override {}
    void OnThreadFinish() override {}
};

// Stops the object on the test thread, with the hang check.
template <typename Thread>
void StopOrDie(Thread& t)
{
    CEvent stopped{true, false};
    std::thread stopper([&] {
        t.Stop();
        stopped.Set();
    });
    WaitOrDie(stopped, "Stop after a round");
    stopper.join();
    EXPECT_FALSE(t.IsRunning());
}

} // namespace

// Start on one thread and Stop on another, at the same moment: whichever
// comes second decides, and neither may hang. 2000 rounds land the two calls
// inside each other often enough to catch an unordered pair (a few hundred
// rounds were enough to hang the unordered version).
TEST(StartStopRace, RequestThread)
{
    NopRequest f;
    CRequestThread<1> t;
    t.SetRequestFunction(&f);
    RaceRounds(
        2000, [&] { t.Start(); },
        [&] {
            t.Request(1);
            t.Stop();
        },
        [&] { StopOrDie(t); });
}

TEST(StartStopRace, RepeatThread)
{
    NopRepeat f;
    CRepeatThread<100> t;
    t.SetRepeatFunction(&f);
    t.SetInterval(3600000);
    RaceRounds(
        2000, [&] { t.Start(); }, [&] { t.Stop(); }, [&] { StopOrDie(t); });
}

TEST(StartStopRace, QueueProcessor)
{
    NopQueue f;
    CQueueProcessor<300, int, 4056> q;
    q.SetHandler(&f);
    RaceRounds(
        2000,
        [&] {
            q.Add(1);
            q.Start();
        },
        [&] { q.Stop(); }, [&] { StopOrDie(q); });
}

TEST(StartStopRace, ThreadsPool)
{
    struct Nop : CThreadsPoolFunction<200, int> {
        void OnThreadStart() override {}
        void Process(int*) override {}
        void OnThreadFinish() override {}
    } f;
    CThreadsPool<200, int, 1> pool;
    pool.SetPoolFunction(&f);
    pool.SetWorkerCount(2);
    // Fewer rounds: each one starts two workers.
    RaceRounds(
        1000,
        [&] {
            pool.Add(1);
            pool.Start();
        },
        [&] { pool.Stop(); }, [&] { StopOrDie(pool); });
}

namespace {

// Sets an event when the thread it belongs to ends, after everything the
// thread ran has returned.
struct TThreadExitNotice {
    CEvent* event = nullptr;
    ~TThreadExitNotice()
    {
        if (event != nullptr)
            event->Set();
    }
};
thread_local TThreadExitNotice t_exitNotice;

// Owners that delete themselves from inside their own handler, once the test
// thread has left their Start and Request, having armed their worker
// thread's exit notice.
struct TSelfDeletingRequest : CRequestThreadFunction<1> {
    TSelfDeletingRequest(CEvent* exited, CEvent* kicked) : exited(exited), kicked(kicked) { thread.SetRequestFunction(this); }
    void Kick()
    {
        ASSERT_EQ(thread.Start(), 0u);
        thread.Request(1);
    }
    void OnRequest(std::uint32_t) override
    {
        kicked->Wait(); // the test thread no longer uses the owner
        t_exitNotice.event = exited;
        delete this;
    }
    CEvent* exited;
    CEvent* kicked;
    CRequestThread<1> thread;
};

struct TSelfDeletingRepeat : CRepeatThreadFunction<100> {
    TSelfDeletingRepeat(CEvent* exited, CEvent* kicked) : exited(exited), kicked(kicked) { thread.SetRepeatFunction(this); }
    void Kick()
    {
        ASSERT_EQ(thread.Start(), 0u);
        thread.Request(1);
    }
    std::int32_t OnRepeat(std::uint32_t) override
    {
        kicked->Wait(); // the test thread no longer uses the owner
        t_exitNotice.event = exited;
        delete this;
        return 0;
    }
    CEvent* exited;
    CEvent* kicked;
    CRepeatThread<100> thread;
};

struct TSelfDeletingQueue : CQueueProcessorFunction<300, int> {
    TSelfDeletingQueue(CEvent* exited, CEvent* kicked) : exited(exited), kicked(kicked) { thread.SetHandler(this); }
    void Kick()
    {
        thread.Add(1);
        thread.Add(2); // the loop must not reach this one
        ASSERT_EQ(thread.Start(), 0u);
    }
    void OnThreadStart() override {}
    void Process(int*) override
    {
        kicked->Wait(); // the test thread no longer uses the owner
        t_exitNotice.event = exited;
        delete this;
    }
    void OnThreadFinish() override {}
    CEvent* exited;
    CEvent* kicked;
    CQueueProcessor<300, int, 4> thread;
};

// 100 lives each: AddressSanitizer reports the first touch of a freed owner.
template <typename Owner>
void SelfDeleteRounds()
{
    for (int round = 0; round < 100; ++round) {
        CEvent exited{true, false}, kicked{true, false};
        (new Owner(&exited, &kicked))->Kick();
        kicked.Set();
        WaitOrDie(exited, "the thread of a self-deleting owner to end");
    }
}

} // namespace

TEST(DestroyedFromItsOwnThread, RequestThread) { SelfDeleteRounds<TSelfDeletingRequest>(); }
TEST(DestroyedFromItsOwnThread, RepeatThread) { SelfDeleteRounds<TSelfDeletingRepeat>(); }
TEST(DestroyedFromItsOwnThread, QueueProcessor) { SelfDeleteRounds<TSelfDeletingQueue>(); }

namespace {

// Collects WARNING lines and signals the first one.
struct TWarningWatch {
    TWarningWatch()
    {
        logger.SetLogLevel(tarvell::logger::LogLevelTrace);
        logger.AddAppender(&appender);
        SetStopLogger(&logger);
    }
    ~TWarningWatch() { SetStopLogger(nullptr); }
    std::wstring FirstWarning()
    {
        for (const auto& line : appender.Lines())
            if (line.level == tarvell::logger::LogLevelWarning)
                return line.message;
        return {};
    }
    struct TSignalling : tarvell::logger::CLoggerAppender {
        void Append(const tarvell::logger::TSystemTime*, std::uint32_t, tarvell::logger::TLogLevel level,
                    const wchar_t*, const wchar_t*) override
        {
            if (level == tarvell::logger::LogLevelWarning)
                warned.Set();
        }
        CEvent warned{true, false};
    };
    tarvell::logger::CLogger logger;
    logger_test::CCollectingAppender appender;
    TSignalling signal;
};

// A handler held inside its call until the gate opens.
struct THeld {
    CEvent entered{true, false};
    CEvent gate{true, false};
    void Hold()
    {
        entered.Set();
        gate.Wait();
    }
};

} // namespace

// Stopping joins a handler that does not return for as long as it takes,
// and says so in the log once the wait passes its time.
TEST(SlowStop, RequestThreadStopIsLoggedWithTheThreadsName)
{
    TWarningWatch watch;
    watch.logger.AddAppender(&watch.signal);
    struct Stuck : CRequestThreadFunction<1> {
        THeld held;
        void OnRequest(std::uint32_t) override { held.Hold(); }
    } f;
    CRequestThread<1> t;
    t.SetRequestFunction(&f);
    ASSERT_EQ(t.Start(), 0u);
    t.Request(1);
    WaitOrDie(f.held.entered, "the handler to be entered");
    CEvent stopped{true, false};
    std::thread stopper([&] {
        t.Stop();
        stopped.Set();
    });
    WaitOrDie(watch.signal.warned, "the slow-stop warning");
    EXPECT_FALSE(stopped.IsSignalled()); // still joined, never killed
    f.held.gate.Set();
    stopper.join();
    EXPECT_FALSE(t.IsRunning());
    const std::wstring warning = watch.FirstWarning();
    EXPECT_NE(warning.find(L"request thread 1"), std::wstring::npos) << std::string(warning.begin(), warning.end());
}

TEST(SlowStop, QueueProcessorDestructorIsLogged)
{
    TWarningWatch watch;
    watch.logger.AddAppender(&watch.signal);
    struct Stuck : CQueueProcessorFunction<300, int> {
        THeld held;
        void OnThreadStart() override {}
        void Process(int*) override { held.Hold(); }
        void OnThreadFinish() override {}
    } f;
    auto* q = new CQueueProcessor<300, int, 4056>(7);
    q->SetHandler(&f);
    q->Add(1);
    ASSERT_EQ(q->Start(), 0u);
    WaitOrDie(f.held.entered, "the handler to be entered");
    std::thread destroyer([&] { delete q; });
    WaitOrDie(watch.signal.warned, "the slow-stop warning");
    f.held.gate.Set();
    destroyer.join();
    const std::wstring warning = watch.FirstWarning();
    EXPECT_NE(warning.find(L"queue processor 300 #7"), std::wstring::npos)
        << std::string(warning.begin(), warning.end());
}

// 250 workers, each waiting on its own piece of work: once the owner has
// cancelled the work, Stop ends them all.
TEST(SlowStop, PoolOf250WorkersStopsOnceTheirWorkIsCancelled)
{
    constexpr int kWorkers = 250;
    struct Blocking : CThreadsPoolFunction<200, int> {
        std::unique_ptr<CEvent[]> cancel{new CEvent[kWorkers]};
        std::atomic<int> inside{0};
        CEvent allInside{true, false};
        void OnThreadStart() override {}
        void Process(int* item) override
        {
            if (++inside == kWorkers)
                allInside.Set();
            cancel[static_cast<std::size_t>(*item)].Wait();
        }
        void OnThreadFinish() override {}
    } f;
    CThreadsPool<200, int, 1> pool;
    pool.SetPoolFunction(&f);
    pool.SetWorkerCount(kWorkers);
    for (int i = 0; i < kWorkers; ++i)
        ASSERT_EQ(pool.Add(i), 0u);
    ASSERT_EQ(pool.Start(), 0u);
    WaitOrDie(f.allInside, "every worker to take its item");
    for (int i = 0; i < kWorkers; ++i)
        f.cancel[i].Set();
    pool.Stop();
    EXPECT_FALSE(pool.IsRunning());
}
