// Events and the client's callbacks.
#include "tests/download/content/content_fixture.h"

using namespace tarvell::test::content;

namespace {

// ------------------------------------------------------------------ one download after another

// The restart limit is a budget of one download: a second Start with the
// same table begins with no restart spent.
TEST_F(ContentDownloaderTest, EachStartHasItsOwnRestartBudget)
{
    const std::uint64_t size = 100000;
    CMemoryOutput out(size);
    auto& d = Make("/video", &out);
    d.GetOptionsChanger()->SetULong(names::kWebNumberOfRestarts, 3);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        recorder.Clear();
        TTestRoute route = TTestRoute::Generated(size);
        route.faultStatus = 503;
        route.faultAttempts = 3; // every download spends its whole budget
        server.SetRoute("/other" + std::to_string(round), route);
        TResult r = 0;
        ASSERT_EQ(d.SetUrl(r, server.GetBaseUrlW() + L"/other" + std::to_wstring(round)), 0u);
        Split(d, 1, size);
        Run(d);
        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(d.HasFailed());
        EXPECT_EQ(d.GetSectionRestartCount(0), 3);
        EXPECT_TRUE(out.IsBody());
    }
}

// The average speed of a new download is its own: the first progress of a
// download that has received nothing says 0, whatever came before.
TEST_F(ContentDownloaderTest, EachStartHasItsOwnSpeedHistory)
{
    const std::uint64_t size = 2000000;
    server.SetRoute("/fast", TTestRoute::Generated(size));
    TTestRoute stalled = TTestRoute::Generated(size);
    stalled.stallAfterBytes = 0; // headers, then nothing
    server.SetRoute("/stalled", stalled);
    CMemoryOutput out(size);
    auto& d = Make("/fast", &out);
    Split(d, 2, size);
    Run(d);
    ASSERT_TRUE(out.IsBody());
    bool sawSpeed = false;
    for (const auto& e : recorder.Events())
        sawSpeed = sawSpeed || (e.kind == 7 && e.speed > 0);
    ASSERT_TRUE(sawSpeed);

    recorder.Clear();
    TResult r = 0;
    ASSERT_EQ(d.SetUrl(r, server.GetBaseUrlW() + L"/stalled"), 0u);
    Split(d, 2, size);
    ASSERT_EQ(d.Start(r), 0u);
    ASSERT_TRUE(recorder.WaitForKind(7));
    d.Stop(r);
    for (const auto& e : recorder.Events()) {
        if (e.kind == 7) {
            EXPECT_EQ(e.bytes, 0u);
            EXPECT_EQ(e.speed, 0.0);
        }
    }
}

// A client that starts again as soon as IsRunning() is false: every
// download's end reaches it once, before anything of the next download,
// and in its OnComplete HasFailed still speaks of the download that ended.
// Downloads alternate between a good and a refused file, so a failure state
// cleared by the next Start would show. For the first half of the rounds
// the client's event thread is held, so that ends pile up undelivered while
// new downloads run; 300 rounds give the restart many landing points.
TEST_F(ContentDownloaderTest, EveryDownloadEndReachesTheClientOnceBeforeTheNextStarts)
{
    const std::uint64_t size = 20000;
    constexpr int kRounds = 300;
    server.SetRoute("/good", TTestRoute::Generated(size));
    server.SetRoute("/bad", TTestRoute::Status(403));
    CMemoryOutput out(size);
    auto& d = Make("/good", &out);
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<bool> holding{true};
    std::vector<bool> failedAtEnd; // event thread only
    recorder.onEvent = [&](const TEvent& e) {
        if (holding.load())
            std::lock_guard g(gate);
        if (e.kind == 5)
            failedAtEnd.push_back(d.HasFailed());
    };
    int starts = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round == kRounds / 2) {
            holding = false;
            hold.unlock();
        }
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (d.IsRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_FALSE(d.IsRunning());
        TResult r = 0;
        ASSERT_EQ(d.SetUrl(r, server.GetBaseUrlW() + (round % 2 == 0 ? L"/good" : L"/bad")), 0u);
        Split(d, 1, size);
        ASSERT_EQ(d.Start(r), 0u) << round;
        ++starts;
    }
    ASSERT_TRUE(recorder.WaitForKind(5, kRounds));

    const auto events = recorder.Events();
    EXPECT_EQ(CRecorder::Count(events, 1), static_cast<std::size_t>(starts));
    EXPECT_EQ(CRecorder::Count(events, 5), static_cast<std::size_t>(starts));
    // Start, then its own progress and error events, then its end.
    int open = 0;
    for (const auto& e : events) {
        if (e.kind == 1) {
            EXPECT_EQ(open, 0) << "a start before the last end";
            open = 1;
        } else if (e.kind == 5) {
            EXPECT_EQ(open, 1) << "an end without a start";
            open = 0;
        } else {
            EXPECT_EQ(open, 1) << "an event outside a download";
        }
    }
    ASSERT_EQ(failedAtEnd.size(), static_cast<std::size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(failedAtEnd[static_cast<std::size_t>(i)], i % 2 == 1) << i;
}


// ------------------------------------------------------------------ Stop and the client's callbacks

// A client frees what its callbacks use once Stop returns, so Stop waits for
// a callback in progress. The client is held in OnStart, and in OnError of a
// section that was refused, while the other section hangs: the download is
// still running when Stop comes, and none of its events may follow.
TEST_F(ContentDownloaderTest, StopReturnsOnlyOnceTheCallbackInProgressHasReturned)
{
    const std::uint64_t size = 400000;
    TTestRoute route = TTestRoute::Generated(size);
    route.stallAfterBytes = 1000;
    server.SetRoute("/video", route);
    RefuseTheFirstSection(server, false);
    for (const int kind : {1, 6}) {
        SCOPED_TRACE(kind);
        recorder.Clear();
        server.ClearRequests();
        CMemoryOutput out(size);
        auto& d = Make("/video", &out);
        Split(d, 2, size);
        CHeldCallback held(recorder, kind);
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        held.WaitEntered();
        ASSERT_TRUE(server.WaitForRequestCount(2));
        held.StopOnItsOwnThread(d);
        // Only the wait for the client is left to Stop now; however long
        // one looks, it must still be waiting.
        ASSERT_TRUE(WaitUntil([&] { return TableReleased(d); }));
        EXPECT_FALSE(held.StopReturnsWithin(std::chrono::milliseconds(500)));
        held.Release();
        held.JoinStop();
        EXPECT_FALSE(d.IsRunning());
        downloader.reset(); // its event thread has ended: every callback has run
        EXPECT_EQ(held.Late(), 0);
        EXPECT_EQ(CRecorder::Count(recorder.Events(), 5), 0u);
    }
}

// The download ends on its own while the client is held in OnStart, so its
// end is still queued when Stop comes: the client receives that end, once,
// before Stop returns, and hears that nothing failed. A client that took the
// missing end for a stop would throw the finished file away.
TEST_F(ContentDownloaderTest, AStopAfterTheDownloadEndedStillDeliversItsEnd)
{
    const std::uint64_t size = 100000;
    server.SetRoute("/video", TTestRoute::Generated(size));
    CMemoryOutput out(size);
    auto& d = Make("/video", &out);
    Split(d, 2, size);
    std::atomic<int> failedAtEnd{0};
    CHeldCallback held(recorder, 1, [&](const TEvent& e) {
        if (e.kind == 5 && d.HasFailed())
            ++failedAtEnd;
    });
    TResult r = 0;
    ASSERT_EQ(d.Start(r), 0u);
    held.WaitEntered();
    ASSERT_TRUE(WaitUntil([&] { return !d.IsRunning(); }));
    ASSERT_TRUE(out.IsBody());
    held.StopOnItsOwnThread(d);
    ASSERT_TRUE(WaitUntil([&] { return TableReleased(d); }));
    held.Release();
    held.JoinStop();

    EXPECT_EQ(CRecorder::Count(recorder.Events(), 5), 1u);
    EXPECT_EQ(held.Late(), 0);
    EXPECT_EQ(failedAtEnd.load(), 0);
    EXPECT_FALSE(d.HasFailed());
    downloader.reset();
    EXPECT_EQ(CRecorder::Count(recorder.Events(), 5), 1u);
    EXPECT_EQ(held.Late(), 0);
}

// Start, then Stop on another thread, at once or while the client is in its
// first, second or third callback (start, progress, end or a late
// progress), so that the Stop lands anywhere from before the first event to
// after the end. Each round has a downloader of its own, whose destruction
// waits for its event thread: every callback of the round has run by then,
// and none may have run, or still been running, after Stop returned. A
// late callback was rare when the client did not wait in one, so 1,000
// rounds give the Stop many landing points.
TEST_F(ContentDownloaderTest, NoCallbackRunsAfterStopReturned)
{
    const std::uint64_t size = 20000;
    server.SetRoute("/video", TTestRoute::Generated(size));
    std::atomic<int> late{0};
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        recorder.Clear();
        CMemoryOutput out(size);
        auto& d = Make("/video", &out);
        Split(d, 1, size);
        const int at = round % 4; // 0: at once
        std::promise<void> go;
        std::atomic<bool> stopReturned{false};
        int seen = 0; // event thread only
        recorder.onEvent = [&](const TEvent&) {
            if (++seen == at) {
                go.set_value();
                WaitUntil([&] { return TableReleased(d); });
            }
            if (stopReturned.load())
                ++late;
        };
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        if (at == 0)
            go.set_value();
        std::thread stopper([&] {
            go.get_future().wait_for(kWaitLimit);
            TResult s = 0;
            d.Stop(s);
            stopReturned = true;
        });
        stopper.join();
        EXPECT_FALSE(d.IsRunning());
        downloader.reset();
        EXPECT_LE(CRecorder::Count(recorder.Events(), 5), 1u);
        recorder.onEvent = nullptr;
        server.ClearRequests();
    }
    EXPECT_EQ(late.load(), 0);
}

// A Start that comes while a Stop waits for the client's callback, from that
// very callback or from another thread, finds the download already stopped.
// It is refused: nothing it started could be stopped by the Stop that is
// about to return. The client is held in OnStart until the Stop has stopped
// everything and only waits for it; the download hangs, so only a Stop ends
// it. Rounds alternate between the two starters; 100 of them, as the fault
// showed in about half of the rounds of a looser test.
TEST_F(ContentDownloaderTest, AStartDuringAStopNeverOutlivesIt)
{
    const std::uint64_t size = 400000;
    TTestRoute route = TTestRoute::Generated(size);
    route.stallAfterBytes = 1000;
    server.SetRoute("/video", route);
    server.SetRoute("/whole", TTestRoute::Generated(size));
    constexpr int kRounds = 100;
    int refused = 0, runningAfterStop = 0, lateRounds = 0;
    CRecorder later;
    for (int round = 0; round < kRounds; ++round) {
        const bool fromCallback = round % 2 == 0;
        SCOPED_TRACE(::testing::Message() << round << (fromCallback ? " from the callback" : " from another thread"));
        recorder.Clear();
        later.Clear();
        server.ClearRequests();
        CMemoryOutput out(size);
        auto& d = Make("/video", &out);
        Split(d, 2, size);
        std::atomic<bool> tried{false};
        std::atomic<TResult> started{0};
        const auto startAgain = [&] {
            Split(d, 2, size);
            TResult r = 0;
            started = d.Start(r);
        };
        CHeldCallback held(recorder, 1, [&](const TEvent& e) {
            if (fromCallback && e.kind == 1 && !tried.exchange(true))
                startAgain();
        });
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        held.WaitEntered();
        held.StopOnItsOwnThread(d);
        ASSERT_TRUE(WaitUntil([&] { return TableReleased(d) && !d.IsRunning(); }));
        if (!fromCallback)
            startAgain();
        held.Release();
        held.JoinStop();
        refused += started.load() == MakeResult(6, 0);
        const bool running = d.IsRunning();
        runningAfterStop += running;
        if (running) {
            // Whatever began during the Stop reports its own start after it.
            recorder.WaitForKind(1, 2);
        } else {
            // The next download, after Stop returned, runs as usual.
            CMemoryOutput next(size);
            ASSERT_EQ(d.SetCallback(r, &later), 0u);
            SetUpNext(d, "/whole", next, 2);
            ASSERT_EQ(d.Start(r), 0u);
            ASSERT_TRUE(later.WaitForKind(5));
            const auto events = later.Events();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.front().kind, 1);
            EXPECT_EQ(CRecorder::Count(events, 1), 1u);
            EXPECT_TRUE(next.IsBody());
            d.Stop(r);
        }
        downloader.reset(); // its event thread has ended: every callback has run
        lateRounds += held.Late() > 0;
        recorder.onEvent = nullptr;
    }
    EXPECT_EQ(refused, kRounds);
    EXPECT_EQ(runningAfterStop, 0);
    EXPECT_EQ(lateRounds, 0);
}

// A Stop of an object that runs nothing has no callback to wait for, so it
// refuses no Start that overlaps it on another thread: the Start either
// comes first and is stopped, or comes after and runs. The two are let go
// together from a latch; the refusal showed in about 1 of 250 rounds of this
// race, so 2,000 rounds find it all but surely.
TEST_F(ContentDownloaderTest, AStopWithNothingToWaitForRefusesNoStart)
{
    const std::uint64_t size = 1000;
    server.SetRoute("/video", TTestRoute::Generated(size));
    CMemoryOutput out(size);
    auto& d = Make("/video", &out);
    constexpr int kRounds = 2000;
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        Split(d, 1, size);
        std::latch go(2);
        TResult started = 0;
        std::thread starter([&] {
            go.arrive_and_wait();
            TResult r = 0;
            started = d.Start(r);
        });
        std::thread stopper([&] {
            go.arrive_and_wait();
            TResult r = 0;
            d.Stop(r);
        });
        starter.join();
        stopper.join();
        refused += started == MakeResult(6, 0);
        TResult r = 0;
        d.Stop(r); // idle again for the next round
    }
    EXPECT_EQ(refused, 0);
}

// A callback of any kind may stop the download it reports: Stop returns at
// once, though it cannot wait for the callback it runs in, no callback of
// that download follows, and the next Start works. OnPrepare, on the step
// thread, may not stop, and OnStop is never sent.
TEST_F(ContentDownloaderTest, AStopFromInsideEachCallbackEndsTheDownload)
{
    const std::uint64_t size = 400000;
    TTestRoute stalled = TTestRoute::Generated(size);
    stalled.stallAfterBytes = 1000; // runs until stopped
    server.SetRoute("/stalled", stalled);
    server.SetRoute("/whole", TTestRoute::Generated(size));
    enum class TDrive { kNothing, kPause, kPauseResume, kRefuseOne };
    struct TCase {
        const char* name;
        int kind;
        const char* target;
        TDrive drive;
    };
    const TCase cases[] = {
        {"OnStart", 1, "/stalled", TDrive::kNothing},
        {"OnProgress", 7, "/stalled", TDrive::kNothing},
        {"OnPause", 3, "/stalled", TDrive::kPause},
        {"OnResume", 4, "/stalled", TDrive::kPauseResume},
        {"OnError", 6, "/stalled", TDrive::kRefuseOne}, // the other section runs on
        {"OnComplete", 5, "/whole", TDrive::kNothing},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        server.ClearRequests();
        if (c.drive == TDrive::kRefuseOne)
            RefuseTheFirstSection(server, true);
        CMemoryOutput out(size);
        auto& d = Make(c.target, &out);
        Split(d, 2, size);
        // Every event after the stopping callback and before the next
        // download's start is a late one: the queue is in order, so nothing
        // of the stopped download can come after that start.
        std::atomic<bool> stopped{false}, restarted{false}, ended{false};
        std::atomic<int> late{0};
        std::promise<void> stopReturned, laterEnded;
        recorder.onEvent = [&, kind = c.kind](const TEvent& e) {
            if (!stopped.load()) {
                if (e.kind == kind) {
                    TResult s = 0;
                    d.Stop(s);
                    stopped = true;
                    stopReturned.set_value();
                }
            } else if (!restarted.load()) {
                if (e.kind == 1)
                    restarted = true;
                else
                    ++late;
            } else if (e.kind == 5 && !ended.exchange(true)) {
                laterEnded.set_value();
            }
        };
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        if (c.drive == TDrive::kPause || c.drive == TDrive::kPauseResume) {
            ASSERT_TRUE(recorder.WaitForKind(1));
            ASSERT_EQ(d.Pause(r), 0u);
        }
        if (c.drive == TDrive::kPauseResume) {
            ASSERT_TRUE(recorder.WaitForKind(3));
            ASSERT_EQ(d.Resume(r), 0u);
        }
        ASSERT_EQ(stopReturned.get_future().wait_for(kWaitLimit), std::future_status::ready);
        EXPECT_FALSE(d.IsRunning());

        CMemoryOutput next(size);
        SetUpNext(d, "/whole", next, 2);
        ASSERT_EQ(d.Start(r), 0u);
        ASSERT_EQ(laterEnded.get_future().wait_for(kWaitLimit), std::future_status::ready);
        EXPECT_TRUE(next.IsBody());
        EXPECT_FALSE(d.HasFailed());
        downloader.reset();
        recorder.onEvent = nullptr;
        EXPECT_EQ(late.load(), 0);
    }
}

} // namespace
