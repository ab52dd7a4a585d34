// Pause, resume and stop.
#include "tests/download/content/content_fixture.h"

using namespace tarvell::test::content;

namespace {

// ------------------------------------------------------------------ stop

TEST_F(ContentDownloaderTest, StopMidTransferReturnsAndReleasesEverything)
{
    TTestRoute route = TTestRoute::Generated(4000000);
    route.stallAfterBytes = 50000; // every request hangs until cancelled
    server.SetRoute("/video", route);
    CMemoryOutput out(4000000);
    auto& d = Make("/video", &out);
    Split(d, 12, 4000000);
    TResult r = 0;
    ASSERT_EQ(d.Start(r), 0u);
    ASSERT_TRUE(server.WaitForRequestCount(12));
    ASSERT_TRUE(recorder.WaitFor([](const std::vector<TEvent>& e) {
        for (const auto& x : e)
            if (x.kind == 7 && x.bytes > 0)
                return true;
        return false;
    }));
    d.Stop(r);
    EXPECT_FALSE(d.IsRunning());
    EXPECT_EQ(d.GetSectionStatus(0), web::kDwnldStatusNone); // released
    EXPECT_EQ(CRecorder::Count(recorder.Events(), 5), 0u);
}

// Start and stop at every moment of a download, over and over: the workers,
// the step and the event thread must never touch what Stop released. 60
// rounds, 15 at each of the four moments, reach the narrow windows within a
// second or two, also under the sanitizers.
TEST_F(ContentDownloaderTest, StopAtAnyMomentIsPromptAndSafe)
{
    const std::uint64_t size = 200000;
    server.SetRoute("/video", TTestRoute::Generated(size));
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        recorder.Clear();
        CMemoryOutput out(size);
        auto& d = Make("/video", &out);
        Split(d, 8, size);
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        switch (i % 4) {
        case 0: // at once
            break;
        case 1: // once the first request reached the server
            ASSERT_TRUE(server.WaitForRequestCount(1));
            break;
        case 2: // once some bytes were written
            ASSERT_TRUE(recorder.WaitForKind(7));
            break;
        case 3: // while the last step reports
            ASSERT_TRUE(recorder.WaitFor([&](const std::vector<TEvent>& e) {
                for (const auto& x : e)
                    if (x.kind == 7 && x.bytes == size)
                        return true;
                return false;
            }));
            break;
        }
        d.Stop(r);
        EXPECT_FALSE(d.IsRunning());
        // A stopped download never reports an end of its own.
        if (i % 4 != 3) {
            EXPECT_EQ(CRecorder::Count(recorder.Events(), 6), 0u);
        }
        downloader.reset();
        server.ClearRequests();
    }
}

TEST_F(ContentDownloaderTest, DestroyedWhileRunningStopsFirst)
{
    TTestRoute route = TTestRoute::Generated(2000000);
    route.stallAfterBytes = 20000;
    server.SetRoute("/video", route);
    for (int i = 0; i < 10; ++i) {
        CMemoryOutput out(2000000);
        auto& d = Make("/video", &out);
        Split(d, 6, 2000000);
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        if (i % 2 == 1) {
            ASSERT_TRUE(server.WaitForRequestCount(6));
        }
        downloader.reset();
        server.ClearRequests();
    }
}

// Events still queued for a download that was stopped never reach the
// client as events of the next one. The client's event thread is held in
// the first download's start while that download runs on, with one section
// refused and the other hanging; then, from that callback, the client stops
// it and starts the next one, with the first one's events still queued.
TEST_F(ContentDownloaderTest, EventsOfAStoppedDownloadNeverReachTheNextOne)
{
    const std::uint64_t size = 100000;
    TTestRoute route = TTestRoute::Generated(size);
    route.stallAfterBytes = 1000;
    route.faultAttempts = 1; // the second download is served cleanly
    server.SetRoute("/video", route);
    RefuseTheFirstSection(server, true);
    CMemoryOutput first(size);
    auto& d = Make("/video", &first);
    Split(d, 2, size);
    CMemoryOutput second(size);
    std::atomic<bool> restarted{false};
    std::atomic<TResult> startedNext{1};
    CHeldCallback held(recorder, 1, [&](const TEvent& e) {
        if (e.kind != 1 || restarted.exchange(true))
            return;
        TResult s = 0;
        d.Stop(s);
        d.SetOutputStream(s, &second);
        Split(d, 2, size);
        startedNext = d.Start(s);
    });
    TResult r = 0;
    ASSERT_EQ(d.Start(r), 0u);
    held.WaitEntered();
    // The refusal is queued once a step has ended after the section failed.
    ASSERT_TRUE(WaitUntil([&] { return d.HasFailed(); }));
    web::TDwnldStatistic before;
    d.GetStatistic(before);
    ASSERT_TRUE(WaitUntil([&] {
        web::TDwnldStatistic now;
        d.GetStatistic(now);
        return now.elapsedTime != before.elapsedTime;
    }));
    // The hanging request has taken the one fault, so the second download
    // is served cleanly.
    ASSERT_TRUE(server.WaitForHits("/video", 1));
    held.Release();
    ASSERT_TRUE(recorder.WaitForKind(5));
    EXPECT_EQ(startedNext.load(), 0u);
    ASSERT_TRUE(second.IsBody());
    d.Stop(r); // no event comes after this

    const auto events = recorder.Events();
    EXPECT_EQ(CRecorder::Count(events, 5), 1u);
    EXPECT_EQ(CRecorder::Count(events, 1), 2u); // the held one and the second start
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(d.HasFailed());
}


// ------------------------------------------------------------------ pause and resume

// A round of a looped test that fails stops its download before its output
// goes.
class CStopUnlessOver {
public:
    explicit CStopUnlessOver(CHttpContentDownloader& d) : m_d(d) {}
    ~CStopUnlessOver()
    {
        TResult r = 0;
        if (!m_over)
            m_d.Stop(r);
    }
    CStopUnlessOver(const CStopUnlessOver&) = delete;
    CStopUnlessOver& operator=(const CStopUnlessOver&) = delete;
    void Over() { m_over = true; }

private:
    CHttpContentDownloader& m_d;
    bool m_over = false;
};

TEST_F(ContentDownloaderTest, PauseCancelsTheTransfersAndResumeFinishesTheFile)
{
    const std::uint64_t size = 800000;
    const std::uint32_t sections = 4;
    TTestRoute route = TTestRoute::Generated(size);
    route.stallAfterBytes = 30000; // the first requests hang
    route.faultAttempts = sections;
    server.SetRoute("/video", route);
    CMemoryOutput out(size);
    auto& d = Make("/video", &out);
    Split(d, sections, size);
    TResult r = 0;
    ASSERT_EQ(d.Start(r), 0u);
    // Every first request has taken its fault before the pause, so none of
    // the requests after the resume can.
    ASSERT_TRUE(server.WaitForHits("/video", sections));

    ASSERT_EQ(d.Pause(r), 0u);
    ASSERT_TRUE(recorder.WaitForKind(3));
    EXPECT_TRUE(d.IsRunning());
    ASSERT_EQ(d.Resume(r), 0u);
    ASSERT_TRUE(recorder.WaitForKind(5));

    EXPECT_TRUE(out.IsBody());
    EXPECT_EQ(out.Overwrites(), 0u);
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(d.HasFailed());
    for (std::uint32_t i = 0; i < sections; ++i)
        EXPECT_EQ(d.GetSectionRestartCount(i), 0); // a pause is no failure
    const auto events = recorder.Events();
    std::vector<int> kinds;
    for (const auto& e : events)
        if (e.kind != 7)
            kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(server.GetRequestCount(), 2u * sections);
}

// The second download of one engine, with the same section count, reuses
// the rows' downloaders, which still hold the answers of the first. A pause
// that comes before any worker has begun a request of the second leaves
// nothing to check: the resumed download completes, and no answer of the
// first is taken for one of the second.
TEST_F(ContentDownloaderTest, APauseBeforeAnyRequestBeganChecksNoEarlierAnswer)
{
    const std::uint64_t first = 400003, second = 700001;
    const std::uint32_t sections = 4;
    server.SetRoute("/a", TTestRoute::Generated(first));
    server.SetRoute("/b", TTestRoute::Generated(second));
    CMemoryOutput outA(first);
    auto& d = Make<CHeldWorkersDownloader>("/a", &outA);
    Split(d, sections, first);
    Run(d);
    ASSERT_TRUE(outA.IsBody());

    CMemoryOutput outB(second);
    SetUpNext(d, "/b", outB, sections);
    d.Hold();
    TResult r = 0;
    ASSERT_EQ(d.Start(r), 0u);
    ASSERT_TRUE(d.WaitForHeld(sections));
    ASSERT_EQ(d.Pause(r), 0u);
    ASSERT_TRUE(recorder.WaitForKind(3));
    d.Release();
    ASSERT_TRUE(d.WaitForPassed(sections)); // each worker saw the pause and began nothing
    EXPECT_EQ(server.GetRequestCount(), 0u);
    ASSERT_EQ(d.Resume(r), 0u);
    ASSERT_TRUE(recorder.WaitForKind(5));

    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(d.HasFailed());
    EXPECT_TRUE(outB.IsBody());
    EXPECT_EQ(outB.Overwrites(), 0u);
    for (const auto& req : server.GetRequests())
        EXPECT_EQ(req.path, "/b");
}

// One engine, one download after another, each paused and resumed one to
// three times: the first pause at once, while the section requests are
// being handed out, the others once bytes have come. Every download
// completes byte-exact. Sizes alternate, so an answer of an earlier launch
// never fits a later range; 2 MB/s per connection keeps each download
// running long enough to be paused. 40 rounds give the first pause many
// landing points.
TEST_F(ContentDownloaderTest, PausesAndResumesOnOneEngineNeverBreakADownload)
{
    constexpr int kRounds = 40;
    const std::uint32_t sections = 8;
    const std::uint64_t sizes[] = {1000003, 1200007};
    for (int i = 0; i < 2; ++i) {
        TTestRoute route = TTestRoute::Generated(sizes[i]);
        route.bytesPerSecond = 2000000;
        server.SetRoute("/f" + std::to_string(i), route);
    }
    auto& d = Make("/f0", nullptr);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t size = sizes[round % 2];
        CMemoryOutput out(size);
        CStopUnlessOver stopIfFailed(d);
        SetUpNext(d, "/f" + std::to_string(round % 2), out, sections);
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        const auto ended = [](const std::vector<TEvent>& e) { return CRecorder::Count(e, 5) > 0; };
        const std::size_t pairs = 1 + static_cast<std::size_t>(round % 3);
        for (std::size_t p = 0; p < pairs; ++p) {
            if (p > 0) {
                // Once this much has been written, or the download is over.
                const std::uint64_t mark = p == 1 ? 1 : size / 2;
                ASSERT_TRUE(recorder.WaitFor([&](const std::vector<TEvent>& e) {
                    for (const auto& x : e)
                        if (x.kind == 7 && x.bytes >= mark)
                            return true;
                    return ended(e);
                }));
            }
            ASSERT_EQ(d.Pause(r), 0u);
            ASSERT_TRUE(recorder.WaitFor([&](const std::vector<TEvent>& e) {
                return CRecorder::Count(e, 3) > p || ended(e);
            }));
            ASSERT_EQ(d.Resume(r), 0u);
            ASSERT_TRUE(recorder.WaitFor([&](const std::vector<TEvent>& e) {
                return CRecorder::Count(e, 4) > p || ended(e);
            }));
        }
        ASSERT_TRUE(recorder.WaitForKind(5));
        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(d.HasFailed());
        EXPECT_TRUE(out.IsBody());
        EXPECT_EQ(out.Overwrites(), 0u);
        stopIfFailed.Over(); // the rows keep their downloaders for the next round
    }
}

// Makes section downloaders whose first Abort after Arm waits until Open,
// so that a test can act while a pause is part way through cancelling the
// sections: the engine has let the workers know, and has cancelled no
// more than the first section.
class CGatedAbortFactory : public web::CBaseWebDownloaderFactory {
public:
    ~CGatedAbortFactory() override { Open(); }
    std::uint32_t Create(std::uint64_t itemId, web::CBaseWebDownloader*& downloader) override
    {
        downloader = new CGatedDownloader(itemId, m_gate);
        return 0;
    }
    std::uint32_t Destroy(web::CBaseWebDownloader* downloader) override
    {
        delete downloader;
        return 0;
    }
    void Arm()
    {
        std::lock_guard g(m_gate->lock);
        m_gate->armed = true;
        m_gate->entered = false;
        m_gate->open = false;
    }
    bool WaitEntered()
    {
        std::unique_lock lock(m_gate->lock);
        return m_gate->cv.wait_for(lock, kWaitLimit, [this] { return m_gate->entered; });
    }
    void Open()
    {
        {
            std::lock_guard g(m_gate->lock);
            m_gate->open = true;
        }
        m_gate->cv.notify_all();
    }

private:
    struct TGate {
        std::mutex lock;
        std::condition_variable cv;
        bool armed = false;
        bool entered = false;
        bool open = false;
    };
    class CGatedDownloader : public tarvell::http::CHttpDownloader {
    public:
        CGatedDownloader(std::uint64_t itemId, std::shared_ptr<TGate> gate)
            : CHttpDownloader(itemId), m_gate(std::move(gate))
        {
        }
        TResult Abort(TResult& result) override
        {
            {
                std::unique_lock lock(m_gate->lock);
                if (m_gate->armed) {
                    m_gate->armed = false;
                    m_gate->entered = true;
                    m_gate->cv.notify_all();
                    m_gate->cv.wait_for(lock, kWaitLimit, [this] { return m_gate->open; });
                }
            }
            return CHttpDownloader::Abort(result);
        }

    private:
        std::shared_ptr<TGate> m_gate;
    };
    std::shared_ptr<TGate> m_gate = std::make_shared<TGate>();
};

class ContentDownloaderPauseTest : public ContentDownloaderTest {
protected:
    void TearDown() override
    {
        gated.Open(); // a failed test never leaves a pause waiting
        ContentDownloaderTest::TearDown();
    }
    // The download ended complete and byte-exact, with no error.
    void ExpectCleanEnd(const CHttpContentDownloader& d, const CMemoryOutput& out)
    {
        EXPECT_EQ(Errors(), std::vector<TResult>{});
        EXPECT_FALSE(d.HasFailed());
        EXPECT_TRUE(out.IsBody());
        EXPECT_EQ(out.Overwrites(), 0u);
    }

    CGatedAbortFactory gated; // outlives the engine, which TearDown destroys
};

// A pause reaches the workers of a second download, held before they take
// up their sections, before it has cancelled the second section: both see
// it and begin nothing. Neither launch may then be judged by the answer the
// downloader kept from the first download, which completed: not as a
// failed request (no restarts are allowed here) and not, for an open-ended
// section, as one that ran to the end of the file.
TEST_F(ContentDownloaderPauseTest, ALaunchThatAPauseKeptFromBeginningIsNeverJudged)
{
    const std::int64_t size = 300007;
    const std::int64_t split = 150000;
    const struct {
        const char* name;
        std::int64_t secondLast; // the second section's last byte
    } cases[] = {{"closed", size - 1}, {"open-ended", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        server.ClearRequests();
        server.SetRoute("/video", TTestRoute::Generated(static_cast<std::uint64_t>(size)));
        CMemoryOutput first(size);
        auto& d = Make<CHeldWorkersDownloader>("/video", &first);
        TResult r = 0;
        ASSERT_EQ(d.SetDownloaderFactory(r, &gated), 0u);
        d.GetOptionsChanger()->SetULong(names::kWebNumberOfRestarts, 0);
        const auto setSections = [&] {
            ASSERT_EQ(d.SetSectionCount(r, 2, size), 0u);
            ASSERT_EQ(d.SetSection(r, 0, 0, split - 1), 0u);
            ASSERT_EQ(d.SetSection(r, 1, split, c.secondLast), 0u);
        };
        setSections();
        Run(d);
        ASSERT_TRUE(first.IsBody());

        CMemoryOutput second(size);
        recorder.Clear();
        server.ClearRequests();
        ASSERT_EQ(d.SetOutputStream(r, &second), 0u);
        setSections();
        d.Hold();
        ASSERT_EQ(d.Start(r), 0u);
        ASSERT_TRUE(d.WaitForHeld(2));
        gated.Arm();
        ASSERT_EQ(d.Pause(r), 0u);
        ASSERT_TRUE(gated.WaitEntered()); // cancelling the first section
        d.Release();
        ASSERT_TRUE(d.WaitForPassed(2)); // each worker saw the pause and began nothing
        gated.Open();
        ASSERT_TRUE(recorder.WaitForKind(3));
        EXPECT_EQ(server.GetRequestCount(), 0u);
        ASSERT_EQ(d.Resume(r), 0u);
        ASSERT_TRUE(recorder.WaitForKind(5));

        ExpectCleanEnd(d, second);
        for (std::uint32_t i = 0; i < 2; ++i)
            EXPECT_EQ(d.GetSectionRestartCount(i), 0);
        downloader.reset();
    }
}

// A pause right after the start, and the resume at once or once the pause
// is reported, over and over on one engine with no restarts allowed: the
// pause lands before, while and after the workers take up their sections,
// and never costs a download. 200 rounds give it many landing points in a
// second or two.
TEST_F(ContentDownloaderPauseTest, APauseRightAfterTheStartNeverFailsADownload)
{
    constexpr int kRounds = 200;
    const std::uint64_t size = 200003;
    const std::uint32_t sections = 8;
    server.SetRoute("/video", TTestRoute::Generated(size));
    auto& d = Make("/video", nullptr);
    d.GetOptionsChanger()->SetULong(names::kWebNumberOfRestarts, 0);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        CMemoryOutput out(size);
        CStopUnlessOver stopIfFailed(d);
        SetUpNext(d, "/video", out, sections);
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        ASSERT_EQ(d.Pause(r), 0u);
        if (round % 2 == 1) {
            ASSERT_TRUE(recorder.WaitFor([](const std::vector<TEvent>& e) {
                return CRecorder::Count(e, 3) > 0 || CRecorder::Count(e, 5) > 0;
            }));
        }
        ASSERT_EQ(d.Resume(r), 0u);
        ASSERT_TRUE(recorder.WaitForKind(5));
        ExpectCleanEnd(d, out);
        stopIfFailed.Over();
        if (HasFailure())
            break; // one failed round tells it all
    }
}

TEST_F(ContentDownloaderTest, EveryErrorReachesAClientThatIsSlowToTakeEvents)
{
    // The client blocks its event thread until the download is over.
    const std::uint64_t size = 300000;
    TTestRoute route = TTestRoute::Generated(size);
    route.faultStatus = 403;
    server.SetRoute("/video", route);
    CMemoryOutput out(size);
    auto& d = Make("/video", &out);
    Split(d, 200, size);
    std::mutex gate;
    std::unique_lock hold(gate);
    recorder.onEvent = [&](const TEvent& e) {
        if (e.kind == 1)
            std::lock_guard g(gate);
    };
    TResult r = 0;
    ASSERT_EQ(d.Start(r), 0u);
    ASSERT_TRUE(server.WaitForRequestCount(200));
    hold.unlock();
    ASSERT_TRUE(recorder.WaitForKind(5));
    EXPECT_EQ(Errors().size(), 200u);
}


// ------------------------------------------------------------------ missing output, two threads

TEST_F(ContentDownloaderTest, NoOutputEndsAtOnceWithAnError)
{
    const std::uint64_t size = 200000;
    server.SetRoute("/video", TTestRoute::Generated(size));
    auto& d = Make("/video", nullptr);
    Split(d, 1, size);
    Run(d);

    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(GetModuleCode(errors[0]), 41u); // the output could not be written
    EXPECT_EQ(GetSystemCode(errors[0]), 6u);  // no valid output
    EXPECT_TRUE(d.HasFailed());
    EXPECT_EQ(server.GetRequestCount(), 0u);
    EXPECT_FALSE(d.IsRunning());
}

// Start on one thread and Stop on another, at the same moment. Whichever
// comes second decides: a Stop that came second ends the download, and a
// Start that came once the Stop had returned runs one, which then reports
// its start (one that came while the Stop ran is refused). Never may
// the downloader stay "running" with nothing running. The files stall, so
// only a Stop ends a download. 200 rounds under a latch give the two calls
// many different overlaps.
TEST_F(ContentDownloaderTest, StartAndStopFromTwoThreadsExcludeEachOther)
{
    const std::uint64_t size = 400000;
    TTestRoute route = TTestRoute::Generated(size);
    route.stallAfterBytes = 1000;
    server.SetRoute("/video", route);
    CMemoryOutput out(size);
    auto& d = Make("/video", &out);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        recorder.Clear();
        Split(d, 2, size);
        std::latch go(2);
        std::thread stopper([&] {
            go.arrive_and_wait();
            TResult r = 0;
            d.Stop(r);
        });
        go.arrive_and_wait();
        TResult r = 0;
        const TResult started = d.Start(r);
        stopper.join();
        if (d.IsRunning()) {
            // The Stop came first: this download really runs.
            ASSERT_EQ(started, 0u);
            ASSERT_TRUE(recorder.WaitForKind(1));
            d.Stop(r);
        }
        EXPECT_FALSE(d.IsRunning());
    }
}

} // namespace
