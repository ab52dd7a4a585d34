// Files whose size is learned only as the download goes.
#include "tests/download/content/content_fixture.h"

using namespace tarvell::test::content;

namespace {

// ------------------------------------------------------------------ size learned at the start

// A download that starts before the size is known: one open-ended section,
// and the client sets up the real table and the output in OnPrepare, as the
// main window does when it downloads at once.
TEST_F(ContentDownloaderTest, TheClientSetsUpTheSectionsAndOutputAsItPrepares)
{
    const std::uint64_t size = 1000003;
    server.SetRoute("/video", TTestRoute::Generated(size));
    CMemoryOutput out(size);
    auto& d = Make("/video", nullptr);
    TResult r = 0;
    ASSERT_EQ(d.SetSectionCount(r, 1, 0), 0u);
    ASSERT_EQ(d.SetSection(r, 0, 0, -1), 0u);
    std::vector<TResult> setup;
    recorder.prepare = [&] {
        TResult s = 0;
        setup.push_back(d.SetSectionCount(s, 4, static_cast<std::int64_t>(size)));
        const std::int64_t len = static_cast<std::int64_t>(size) / 4;
        for (std::uint32_t i = 0; i < 4; ++i)
            setup.push_back(d.SetSection(s, i, len * i, i == 3 ? static_cast<std::int64_t>(size) - 1 : len * (i + 1) - 1));
        setup.push_back(d.SetOutputStream(s, &out));
        // Starting again from here is still refused.
        setup.push_back(d.Start(s) == MakeResult(6, 0) ? 0 : 1);
        return true;
    };
    Run(d);

    EXPECT_EQ(setup, std::vector<TResult>(7, 0));
    EXPECT_TRUE(out.IsBody());
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(d.HasFailed());
    const auto ranges = Ranges();
    ASSERT_EQ(ranges.size(), 4u);
    for (const auto& range : ranges)
        EXPECT_NE(range, "bytes=0-") << "the whole file on one connection";
}

// The size stays unknown: the one open-ended section is restarted from its
// first unwritten byte like any other, and completes. An answer that ends
// short of the size its Content-Range names is no end of the section.
TEST_F(ContentDownloaderTest, AnOpenEndedSectionRestartsFromItsFirstUnwrittenByte)
{
    const std::uint64_t size = 400000;
    const struct {
        const char* name;
        std::function<void(TTestRoute&)> fault;
        std::vector<std::string> ranges;
    } cases[] = {
        {"dropped once", [](TTestRoute& r) {
             r.dropAfterBytes = 150000;
             r.faultAttempts = 1;
         }, {"bytes=0-", "bytes=150000-"}},
        {"every answer capped", [](TTestRoute& r) { r.rangeLimit = 150000; },
         {"bytes=0-", "bytes=150000-", "bytes=300000-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        server.ClearRequests();
        TTestRoute route = TTestRoute::Generated(size);
        c.fault(route);
        server.SetRoute("/video", route);
        CMemoryOutput out(size);
        auto& d = Make("/video", &out);
        TResult r = 0;
        ASSERT_EQ(d.SetSectionCount(r, 1, 0), 0u);
        ASSERT_EQ(d.SetSection(r, 0, 0, -1), 0u);
        Run(d);

        EXPECT_TRUE(out.IsBody());
        EXPECT_EQ(out.Overwrites(), 0u);
        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(d.HasFailed());
        EXPECT_EQ(d.GetDownloadedBytes(), static_cast<std::int64_t>(size));
        EXPECT_EQ(Ranges(), c.ranges);
        downloader.reset();
    }
}

// A section started without the size ends only where the file ends, as
// each of these servers tells it: one that sends more than the range it
// names, for as long as the client reads; one whose file changes between
// answers; one that never names the size; one with an empty file.
TEST_F(ContentDownloaderTest, AnOpenEndedSectionEndsOnlyWhereTheFileEnds)
{
    struct TCase {
        const char* name;
        std::uint64_t size; // of the output
        std::function<void(CTestServer&)> serve;
        bool complete;      // byte-exact without an error; otherwise refused once with 12152
        std::int64_t written;
        std::vector<std::string> ranges;
    };
    const auto unknownTotal = [](std::optional<std::string> unsatisfied) {
        return [unsatisfied](CTestServer& s) {
            TTestRoute r = TTestRoute::Generated(400000);
            r.unknownTotal = true;
            r.rangeLimit = 100000;
            r.unsatisfiedRange = unsatisfied;
            s.SetRoute("/video", r);
        };
    };
    const std::vector<std::string> pieces = {"bytes=0-", "bytes=100000-", "bytes=200000-", "bytes=300000-",
                                             "bytes=400000-"};
    const TCase cases[] = {
        {"more bytes than the range", 200000, [](CTestServer& s) {
             TTestRoute r = TTestRoute::Generated(200000);
             r.contentLength = false;
             r.streamPastRange = true;
             s.SetRoute("/video", r);
         }, true, 200000, {"bytes=0-"}},
        {"a total that changes", 400000, [](CTestServer& s) {
             // The first answer names 400000 and is capped; the next one
             // names 800000.
             auto hits = std::make_shared<std::atomic<int>>(0);
             s.SetHandler([hits](const tarvell::test::TTestRecordedRequest&, TTestRoute& r, std::string& key) {
                 r = TTestRoute::Generated(hits->fetch_add(1) == 0 ? 400000 : 800000);
                 r.rangeLimit = 200000;
                 key = "/video";
                 return true;
             });
         }, false, 200000, {"bytes=0-", "bytes=200000-"}},
        {"an unknown total, then nothing past the end", 400000, unknownTotal(std::nullopt), true, 400000, pieces},
        {"an unknown total, then 416 without a range", 400000, unknownTotal(std::string()), true, 400000, pieces},
        {"an unknown total, then 416 naming another size", 400000, unknownTotal("bytes */300000"), false, 400000,
         pieces},
        {"an empty file", 0, [](CTestServer& s) { s.SetRoute("/video", TTestRoute::Generated(0)); }, true, 0,
         {"bytes=0-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        server.ClearRequests();
        server.SetHandler({});
        c.serve(server);
        CMemoryOutput out(c.size);
        auto& d = Make("/video", &out);
        TResult r = 0;
        ASSERT_EQ(d.SetSectionCount(r, 1, 0), 0u);
        ASSERT_EQ(d.SetSection(r, 0, 0, -1), 0u);
        Run(d);

        EXPECT_EQ(d.GetDownloadedBytes(), c.written);
        EXPECT_EQ(out.Overwrites(), 0u);
        EXPECT_EQ(Ranges(), c.ranges);
        if (c.complete) {
            EXPECT_TRUE(out.IsBody());
            EXPECT_TRUE(Errors().empty());
            EXPECT_FALSE(d.HasFailed());
            EXPECT_EQ(d.GetSectionRestartCount(0), 0);
        } else {
            EXPECT_EQ(Errors(), std::vector<TResult>{MakeResult(16016, kInvalidAnswer)});
            EXPECT_TRUE(d.HasFailed());
        }
        downloader.reset();
    }
}

// ------------------------------------------------------------------ servers that cap their answers

// Every answer is an honest 206 of at most 64 KiB. Each one moves its
// section on, so none of them may cost a restart or wait for one: with a
// limit of 3 and a minute between restarts, the file still completes,
// byte-exact, on one section and on twelve. Two answers that waited would
// already outlast the wait for the end.
TEST_F(ContentDownloaderTest, AServerThatCapsItsAnswersIsFollowedToTheEnd)
{
    const std::uint64_t size = 10000000;
    const std::uint64_t cap = 64 * 1024;
    for (const std::uint32_t sections : {1u, 12u}) {
        SCOPED_TRACE(sections);
        recorder.Clear();
        server.ClearRequests();
        TTestRoute route = TTestRoute::Generated(size);
        route.rangeLimit = cap;
        server.SetRoute("/video", route);
        CMemoryOutput out(size);
        auto& d = Make("/video", &out);
        d.GetOptionsChanger()->SetULong(names::kWebNumberOfRestarts, 3);
        d.GetOptionsChanger()->SetULong(names::kWebDelayBetweenAttempts, 60000);
        Split(d, sections, static_cast<std::int64_t>(size));
        Run(d);

        EXPECT_TRUE(out.IsBody());
        EXPECT_EQ(out.Overwrites(), 0u);
        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(d.HasFailed());
        for (std::uint32_t i = 0; i < sections; ++i)
            EXPECT_EQ(d.GetSectionRestartCount(i), 0);
        // Each request asks for the rest of its section from where the last
        // answer ended.
        EXPECT_GE(server.GetRequestCount(), size / cap);
        for (const auto& range : Ranges()) {
            const auto [first, last] = ParseRange(range);
            ASSERT_GE(first, 0) << range;
        }
        downloader.reset();
    }
}

} // namespace
