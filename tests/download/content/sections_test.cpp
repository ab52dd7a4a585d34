// Sections and splitting: byte-exact files, restarts, faulty servers, what Start refuses.
#include "tests/download/content/content_fixture.h"
#include "tests/support/challenges.h"
#include "tests/support/malformed_framing.h"

using namespace tarvell::test::content;

namespace {

// ------------------------------------------------------------------ byte-exact

TEST_F(ContentDownloaderTest, WritesTheFileByteExactForEverySectionCount)
{
    // One request per section is what is checked: 250 sections on busy
    // cores under the thread sanitizer must not reach a time-out that
    // restarts one. The wait limit still ends a download that hangs.
    SetTimeouts(600000, 600000);
    // Sizes no count divides, so the last section takes a remainder.
    const struct {
        std::uint32_t sections;
        std::uint64_t size;
    } cases[] = {{1, 300007}, {12, 1000003}, {250, 1000003}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections);
        recorder.Clear();
        server.ClearRequests();
        server.SetRoute("/video", TTestRoute::Generated(c.size));
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("clip_" + std::to_string(::getpid()) + "_" + std::to_string(c.sections) + ".mp4");
        tarvell::io::COSegmentStreamFile file;
        ASSERT_EQ(file.Open(path.wstring(), static_cast<std::int64_t>(c.size)), 0u);
        auto& d = Make("/video", &file);
        Split(d, c.sections, static_cast<std::int64_t>(c.size));
        Run(d);
        file.Close();

        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(d.HasFailed());
        EXPECT_EQ(d.GetDownloadedBytes(), static_cast<std::int64_t>(c.size));
        EXPECT_EQ(server.GetRequestCount(), c.sections);
        std::ifstream in(path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(content.size(), c.size);
        EXPECT_TRUE(CTestServer::CheckBody(0, content.data(), content.size()));
        // Each request asked once for its own range.
        for (const auto& req : server.GetRequests())
            EXPECT_EQ(req.CountHeader("Range"), 1u);
        downloader.reset();
        std::filesystem::remove(path);
    }
}

TEST_F(ContentDownloaderTest, OneDownloadReportsStartProgressAndOneCompletionInOrder)
{
    const std::uint64_t size = 500001;
    server.SetRoute("/video", TTestRoute::Generated(size));
    CMemoryOutput out(size);
    auto& d = Make("/video", &out);
    Split(d, 4, size);
    Run(d);
    ASSERT_TRUE(out.IsBody());

    const auto events = recorder.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, 1);
    EXPECT_EQ(events.back().kind, 5);
    EXPECT_EQ(events.back().result, 0u);
    EXPECT_EQ(CRecorder::Count(events, 1), 1u);
    EXPECT_EQ(CRecorder::Count(events, 5), 1u);
    EXPECT_EQ(CRecorder::Count(events, 6), 0u);
    // Every event between is progress, never going back, the last one whole.
    std::uint64_t previous = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].kind, 7);
        EXPECT_GE(events[i].bytes, previous);
        previous = events[i].bytes;
    }
    EXPECT_EQ(events[events.size() - 2].bytes, size);
    EXPECT_FALSE(d.IsRunning());
}

// A server that sends exactly the range it names, with no length, and then
// holds the connection. The engine learns where the answer ends only from its
// Content-Range, which it reads after the request has read the whole range
// and gone back to wait: the request must end there, not at the receive
// time-out, which is set far past this test's wait. Only the end of each
// range can end the download while the server holds.
TEST_F(ContentDownloaderTest, HeldAnswerWithoutLengthEndsOnceItsRangeIsIn)
{
    // Generous for a sanitizer build on busy cores, yet far short of the
    // receive time-out.
    constexpr auto kHeldWait = std::chrono::seconds(60);
    SetTimeouts(600000);
    const std::uint64_t size = 300007;
    const struct {
        const char* target;   // its own, as the faults count the route's requests
        bool sized;           // one section of the known size; else open-ended
        bool unknownTotal;
        std::uint64_t cap;    // each answer covers at most this many bytes (0: no cap)
        std::uint32_t held;   // how many answers hold (0: every one)
        std::vector<std::string> ranges;
    } cases[] = {
        {"/size-named", false, false, 0, 0, {"bytes=0-"}},
        // The section goes on past the answer and learns its end from a 416.
        {"/unknown-total", false, true, 0, 1, {"bytes=0-", "bytes=" + std::to_string(size) + "-"}},
        // Every answer ends short of the request's own byte limit.
        {"/capped", true, false, 100000, 0, {"bytes=0-", "bytes=100000-", "bytes=200000-", "bytes=300000-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        recorder.Clear();
        server.ClearRequests();
        TTestRoute route = TTestRoute::Generated(size);
        route.contentLength = false;
        route.stallAfterBody = true;
        route.unknownTotal = c.unknownTotal;
        route.rangeLimit = c.cap;
        route.faultAttempts = c.held;
        server.SetRoute(c.target, route);
        auto completed = std::make_shared<std::promise<TResult>>();
        auto once = std::make_shared<std::atomic<bool>>(false);
        recorder.onEvent = [completed, once](const TEvent& e) {
            if (e.kind == 5 && !once->exchange(true))
                completed->set_value(e.result);
        };
        CMemoryOutput out(size);
        auto& d = Make(c.target, &out);
        if (c.sized) {
            Split(d, 1, static_cast<std::int64_t>(size));
        } else {
            TResult r = 0;
            ASSERT_EQ(d.SetSectionCount(r, 1, 0), 0u);
            ASSERT_EQ(d.SetSection(r, 0, 0, -1), 0u);
        }
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        auto result = completed->get_future();
        ASSERT_TRUE(result.wait_for(kHeldWait) == std::future_status::ready) << "the request still waits for data";
        EXPECT_EQ(result.get(), 0u);
        EXPECT_TRUE(out.IsBody());
        EXPECT_TRUE(Errors().empty());
        EXPECT_FALSE(d.HasFailed());
        EXPECT_EQ(d.GetSectionRestartCount(0), 0);
        EXPECT_EQ(Ranges(), c.ranges);
        downloader.reset();
        recorder.onEvent = nullptr;
    }
}


// ------------------------------------------------------------------ restarts

TEST_F(ContentDownloaderTest, DroppedConnectionRestartsFromTheFirstUnwrittenByte)
{
    const std::uint64_t size = 400000;
    const std::int64_t cut = 150000;
    TTestRoute route = TTestRoute::Generated(size);
    route.dropAfterBytes = cut;
    route.faultAttempts = 1;
    CMemoryOutput out(size);
    auto& d = RunRoute(route, 1, out);

    EXPECT_TRUE(out.IsBody());
    EXPECT_EQ(out.Overwrites(), 0u);
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(d.HasFailed());
    EXPECT_EQ(d.GetSectionRestartCount(0), 1);
    const auto ranges = Ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "bytes=0-");
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(cut) + "-");
}

TEST_F(ContentDownloaderTest, EveryAnswerCutShortStillGivesTheWholeFile)
{
    // Every request is cut: each section advances by what arrived.
    const std::uint64_t size = 1000003;
    const std::int64_t cut = 70000;
    TTestRoute route = TTestRoute::Generated(size);
    route.dropAfterBytes = cut;
    CMemoryOutput out(size);
    RunRoute(route, 4, out);

    EXPECT_TRUE(out.IsBody());
    EXPECT_EQ(out.Overwrites(), 0u);
    EXPECT_TRUE(Errors().empty());
    // Each request after a section's first one starts where an earlier one
    // of the same section was cut.
    const auto ranges = Ranges();
    const std::int64_t len = static_cast<std::int64_t>(size) / 4;
    for (const auto& r : ranges) {
        const auto [first, last] = ParseRange(r);
        ASSERT_GE(first, 0) << r;
        const std::int64_t section = std::min<std::int64_t>(first / len, 3);
        EXPECT_EQ((first - section * len) % cut, 0) << r;
    }
}

TEST_F(ContentDownloaderTest, StalledSectionIsRestarted)
{
    SetTimeouts(300);
    const std::uint64_t size = 300000;
    TTestRoute route = TTestRoute::Generated(size);
    route.stallAfterBytes = 100000;
    route.faultAttempts = 1;
    CMemoryOutput out(size);
    auto& d = RunRoute(route, 1, out);

    EXPECT_TRUE(out.IsBody());
    EXPECT_TRUE(Errors().empty());
    EXPECT_GE(d.GetSectionRestartCount(0), 1);
}

TEST_F(ContentDownloaderTest, RestartLimitIsReached)
{
    TTestRoute route = TTestRoute::Generated(100000);
    route.faultStatus = 503;
    server.SetRoute("/video", route);
    CMemoryOutput out(100000);
    auto& d = Make("/video", &out);
    d.GetOptionsChanger()->SetULong(names::kWebNumberOfRestarts, 3);
    Split(d, 1, 100000);
    Run(d);

    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(GetModuleCode(errors[0]), 16016u);
    EXPECT_EQ(GetSystemCode(errors[0]), kInvalidAnswer);
    EXPECT_TRUE(d.HasFailed());
    EXPECT_EQ(server.GetHits("/video"), 4u); // the first request and 3 restarts
    EXPECT_FALSE(out.AnyWritten());
    const auto events = recorder.Events();
    EXPECT_EQ(events.back().kind, 5);
}

// A restart delay above its bound would keep a failing section waiting for
// ever; it leaves the default, so the download still comes to its end.
TEST_F(ContentDownloaderTest, ARestartDelayAboveItsBoundStillEndsAFailingDownload)
{
    TTestRoute route = TTestRoute::Generated(100000);
    route.faultStatus = 503;
    server.SetRoute("/video", route);
    for (const std::uint32_t delay : {web::CWebContentDownloader::kMaxRestartDelayMs + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(delay);
        recorder.Clear();
        server.ClearRequests();
        CMemoryOutput out(100000);
        auto& d = Make("/video", &out);
        d.GetOptionsChanger()->SetULong(names::kWebNumberOfRestarts, 1);
        d.GetOptionsChanger()->SetULong(names::kWebDelayBetweenAttempts, delay);
        Split(d, 1, 100000);
        Run(d);

        EXPECT_EQ(Errors(), std::vector<TResult>{MakeResult(16016, kInvalidAnswer)});
        EXPECT_EQ(server.GetRequestCount(), 2u); // the first request and its restart
        downloader.reset();
    }
}


// ------------------------------------------------------------------ faulty servers

TEST_F(ContentDownloaderTest, FaultyServersNeverGiveACompleteBadFile)
{
    const std::uint64_t size = 600001;
    struct TCase {
        const char* name;
        std::function<void(TTestRoute&)> fault;
        std::uint32_t sections;
        bool completes;       // a byte-exact file and no error
        std::uint32_t system; // the error's system code otherwise
    };
    const TCase cases[] = {
        {"range ignored", [](TTestRoute& r) { r.ignoreRange = true; }, 12, false, kInvalidAnswer},
        {"range ignored, one section from a restart", [](TTestRoute& r) {
             r.ignoreRange = true;
             r.dropAfterBytes = 1000;
         }, 1, false, kInvalidAnswer},
        {"short 206", [](TTestRoute& r) { r.rangeLimit = 40000; }, 12, true, 0},
        {"403", [](TTestRoute& r) { r.faultStatus = 403; }, 12, false, kInvalidAnswer},
        {"500 then success", [](TTestRoute& r) {
             r.faultStatus = 500;
             r.faultAttempts = 3;
         }, 12, true, 0},
        {"body shorter than its length", [](TTestRoute& r) {
             r.declaredLength = 900000;
             r.faultAttempts = 2;
         }, 3, true, 0},
        {"error page with a body", [](TTestRoute& r) {
             r.status = 404;
             r.body = std::string(5000, 'x');
             r.generatedSize.reset();
             r.acceptRanges = false;
         }, 4, false, kInvalidAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        server.ClearRequests();
        TTestRoute route = TTestRoute::Generated(size);
        c.fault(route);
        CMemoryOutput out(size);
        auto& d = RunRoute(route, c.sections, out);

        const auto errors = Errors();
        EXPECT_EQ(out.Overwrites(), 0u);
        if (c.completes) {
            EXPECT_TRUE(out.IsBody());
            EXPECT_TRUE(errors.empty());
            EXPECT_FALSE(d.HasFailed());
        } else {
            EXPECT_TRUE(d.HasFailed());
            ASSERT_FALSE(errors.empty());
            for (TResult e : errors) {
                EXPECT_EQ(GetModuleCode(e), 16016u);
                EXPECT_EQ(GetSystemCode(e), c.system);
            }
            EXPECT_FALSE(out.IsBody());
        }
        EXPECT_EQ(recorder.Events().back().kind, 5);
        downloader.reset();
    }
}

TEST_F(ContentDownloaderTest, RangeIgnoredWritesNothingAtASectionOffset)
{
    const std::uint64_t size = 600001;
    TTestRoute route = TTestRoute::Generated(size);
    route.ignoreRange = true;
    CMemoryOutput out(size);
    auto& d = RunRoute(route, 6, out);
    EXPECT_FALSE(out.AnyWritten());
    EXPECT_EQ(Errors().size(), 6u);
    EXPECT_EQ(d.GetDownloadedBytes(), 0);
}

// A whole-file answer to the one section is taken by the length the body is
// read by: a list of equal values is one length, a coded body has none; a
// length other than the file's is refused. With the size known and without.
TEST_F(ContentDownloaderTest, WholeFileAnswerIsMeasuredAsItsBodyIsRead)
{
    const std::string body = CTestServer::BodySlice(0, 5);
    std::string manyLines;
    for (int i = 0; i < 13000; ++i)
        manyLines += "Content-Length: 5\r\n";
    const struct {
        const char* name;
        std::string head;    // header lines
        std::string framed;  // the body as sent
        bool completes;      // with the size known; without, every answer completes
    } cases[] = {
        {"one length", "Content-Length: 5\r\n", body, true},
        {"a list of equal lengths", "Content-Length: 5, 5\r\n", body, true},
        {"equal lengths on two lines", "Content-Length: 5\r\nContent-Length: 5\r\n", body, true},
        {"equal lengths on 13000 lines", manyLines, body, true},
        {"chunked beside a stale length", "Content-Length: 9\r\nTransfer-Encoding: chunked\r\n",
         "5\r\n" + body + "\r\n0\r\n\r\n", true},
        {"the length of another file", "Content-Length: 4\r\n", body.substr(0, 4), false},
        // A later status line is a header: the coding before it frames the body.
        {"a later status line between the coding and a stale length",
         "Transfer-Encoding: chunked\r\nHTTP/1.1 200 OK: x\r\nContent-Length: 9\r\n", "5\r\n" + body + "\r\n0\r\n\r\n",
         true},
        // A fold is part of the header it continues, whatever its text.
        {"a length in another header's fold", "X-Fold: a\r\n Content-Length: 9\r\nContent-Length: 5\r\n", body, true},
        {"a coding in another header's fold",
         "X-Note: see\r\n Transfer-Encoding: rules apply\r\nContent-Length: 5\r\n", body, true},
    };
    for (const bool known : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (known ? ", size known" : ", size unknown"));
            if (!known && !c.completes)
                continue; // nothing to measure it by
            recorder.Clear();
            TTestRoute route;
            route.rawAnswer = "HTTP/1.1 200 OK\r\n" + c.head + "\r\n" + c.framed;
            server.SetRoute("/video", route);
            CMemoryOutput out(body.size());
            auto& d = Make("/video", &out);
            TResult r = 0;
            if (known) {
                Split(d, 1, static_cast<std::int64_t>(body.size()));
            } else {
                ASSERT_EQ(d.SetSectionCount(r, 1, 0), 0u);
                ASSERT_EQ(d.SetSection(r, 0, 0, -1), 0u);
            }
            Run(d);
            const auto errors = Errors();
            if (c.completes) {
                EXPECT_TRUE(out.IsBody());
                EXPECT_TRUE(errors.empty());
                EXPECT_FALSE(d.HasFailed());
                EXPECT_EQ(d.GetDownloadedBytes(), static_cast<std::int64_t>(body.size()));
            } else {
                EXPECT_FALSE(out.AnyWritten());
                ASSERT_FALSE(errors.empty());
                EXPECT_EQ(GetSystemCode(errors.front()), kInvalidAnswer);
                EXPECT_TRUE(d.HasFailed());
            }
            downloader.reset();
        }
    }
}

// An answer whose framing curl reads otherwise than its head says is refused
// for good and nothing of it is written: with the size known and not, in one
// section and several, whether the server honours the Range or not.
TEST_F(ContentDownloaderTest, FramingReadOtherwiseByTheTransportIsNeverWritten)
{
    const std::int64_t size = 5003;
    for (const auto& form : tarvell::test::MalformedFramings()) {
        for (const bool known : {true, false}) {
            for (const std::uint32_t sections : {1u, 4u}) {
                if (!known && sections > 1)
                    continue; // without a size there is one open-ended section
                for (const bool honoured : {true, false}) {
                    SCOPED_TRACE(std::string(form.name) + (known ? ", size known" : ", size unknown") + ", " +
                                 std::to_string(sections) + " sections" +
                                 (honoured ? ", Range honoured" : ", Range ignored"));
                    recorder.Clear();
                    server.SetHandler([size, honoured, answer = form.answer](
                                          const tarvell::test::TTestRecordedRequest& request, TTestRoute& route,
                                          std::string& key) {
                        const auto [first, last] = ParseRange(request.GetHeader("Range"));
                        std::string head = "HTTP/1.1 200 OK\r\n";
                        std::string body = CTestServer::BodySlice(0, static_cast<std::size_t>(size));
                        if (honoured && first >= 0 && first < size) {
                            const std::int64_t end = last < 0 ? size - 1 : std::min(last, size - 1);
                            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
                                   "-" + std::to_string(end) + "/" + std::to_string(size) + "\r\n";
                            body = CTestServer::BodySlice(static_cast<std::uint64_t>(first),
                                                          static_cast<std::size_t>(end - first + 1));
                        }
                        route = TTestRoute();
                        route.rawAnswer = head + answer(body);
                        key = "/video";
                        return true;
                    });
                    CMemoryOutput out(static_cast<std::uint64_t>(size));
                    auto& d = Make("/video", &out);
                    TResult r = 0;
                    if (known) {
                        Split(d, sections, size);
                    } else {
                        ASSERT_EQ(d.SetSectionCount(r, 1, 0), 0u);
                        ASSERT_EQ(d.SetSection(r, 0, 0, -1), 0u);
                    }
                    const std::uint32_t asked = server.GetHits("/video");
                    Run(d);
                    ExpectRefusedWithNothingWritten(d, out);
                    // Refused for good: no section asks again.
                    EXPECT_LE(server.GetHits("/video") - asked, sections);
                    downloader.reset();
                }
            }
        }
    }
}

// A redirect whose framing curl reads otherwise fails its section when its
// head ends, on a held connection too: nothing is followed, written or
// asked again.
TEST_F(ContentDownloaderTest, RedirectReadOtherwiseByTheTransportIsNeverFollowed)
{
    SetTimeouts(600000);
    const std::int64_t size = 5003;
    server.SetRoute("/next", TTestRoute::Generated(static_cast<std::uint64_t>(size)));
    for (const auto& form : tarvell::test::MalformedFramings()) {
        for (const std::uint32_t sections : {1u, 4u}) {
            SCOPED_TRACE(std::string(form.name) + ", " + std::to_string(sections) + " sections");
            recorder.Clear();
            server.ClearRequests();
            TTestRoute raw;
            raw.rawAnswer = tarvell::test::kRedirectHead + form.answer("moved");
            raw.stallAfterBody = true;
            server.SetRoute("/video", raw);
            const std::uint32_t before = server.GetHits("/video");
            const std::uint32_t followedBefore = server.GetHits("/next");
            CMemoryOutput out(static_cast<std::uint64_t>(size));
            auto& d = Make("/video", &out);
            Split(d, sections, size);
            Run(d);
            ExpectRefusedWithNothingWritten(d, out);
            EXPECT_LE(server.GetHits("/video") - before, sections);
            EXPECT_EQ(server.GetHits("/next"), followedBefore);
            downloader.reset();
        }
    }
}

TEST_F(ContentDownloaderTest, SecondDownloadWithTheSameSectionCountUsesFreshRanges)
{
    const std::uint64_t first = 400003, second = 700001;
    server.SetRoute("/a", TTestRoute::Generated(first));
    server.SetRoute("/b", TTestRoute::Generated(second));
    CMemoryOutput outA(first);
    auto& d = Make("/a", &outA);
    Split(d, 5, first);
    Run(d);
    ASSERT_TRUE(outA.IsBody());

    CMemoryOutput outB(second);
    SetUpNext(d, "/b", outB, 5);
    Run(d);

    EXPECT_TRUE(outB.IsBody());
    EXPECT_EQ(outB.Overwrites(), 0u);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(d.GetDownloadedBytes(), static_cast<std::int64_t>(second));
    const auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& req : requests) {
        EXPECT_EQ(req.path, "/b");
        EXPECT_EQ(req.CountHeader("Range"), 1u);
        const auto [a, b] = ParseRange(req.GetHeader("Range"));
        EXPECT_EQ(a % (second / 5), 0);
    }
}

TEST_F(ContentDownloaderTest, OutputThatTakesNothingFailsOnceAndWritesNoMore)
{
    const std::uint64_t size = 400000;
    server.SetRoute("/video", TTestRoute::Generated(size));
    CMemoryOutput out(size);
    out.Refuse(112);
    auto& d = Make("/video", &out);
    Split(d, 4, size);
    Run(d);

    const auto events = recorder.Events();
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(GetModuleCode(errors[0]), 41u);
    EXPECT_EQ(GetSystemCode(errors[0]), 112u);
    EXPECT_EQ(events.back().kind, 5);
    EXPECT_EQ(out.Calls(), 1);
    EXPECT_TRUE(d.HasFailed());
    EXPECT_FALSE(d.IsRunning());
}


// ------------------------------------------------------------------ start and its refusals

TEST_F(ContentDownloaderTest, StartIsRefusedOrReportedAsTheTableRequires)
{
    server.SetRoute("/video", TTestRoute::Generated(1000));
    CMemoryOutput out(1000);
    auto& d = Make("/video", &out);
    TResult r = 0;

    // Overlapping ranges.
    d.SetSectionCount(r, 2, 1000);
    d.SetSection(r, 0, 0, 600);
    d.SetSection(r, 1, 500, 999);
    Run(d);
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(GetModuleCode(errors[0]), 16005u);
    EXPECT_EQ(recorder.Events().back().kind, 5);

    // After Stop the table is gone until the count is set again.
    d.Stop(r);
    recorder.Clear();
    Run(d);
    errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(GetModuleCode(errors[0]), 16007u);

    // The client refuses the start.
    recorder.Clear();
    Split(d, 2, 1000);
    recorder.prepare = [] { return false; };
    Run(d);
    errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(GetModuleCode(errors[0]), 16018u);
    EXPECT_EQ(server.GetRequestCount(), 0u);
}

TEST_F(ContentDownloaderTest, SettersAndStartAreRefusedWhileRunning)
{
    TTestRoute route = TTestRoute::Generated(200000);
    route.stallAfterBytes = 1000;
    server.SetRoute("/video", route);
    CMemoryOutput out(200000);
    auto& d = Make("/video", &out);
    Split(d, 2, 200000);
    TResult r = 0;
    ASSERT_EQ(d.Start(r), 0u);
    ASSERT_TRUE(server.WaitForRequestCount(2));
    EXPECT_TRUE(d.IsRunning());
    // Refusals are module codes: "in use" while running ...
    EXPECT_EQ(d.Start(r), MakeResult(6, 0));
    EXPECT_EQ(d.SetSectionCount(r, 3, 5), MakeResult(6, 0));
    EXPECT_EQ(d.SetOutputStream(r, nullptr), MakeResult(6, 0));
    d.Stop(r);
    // ... and "invalid parameter" for a section out of range.
    EXPECT_EQ(d.SetSection(r, 2, 0, 1), MakeResult(4, 0));
    EXPECT_FALSE(d.IsRunning());
}


// ------------------------------------------------------------------ pieces

TEST(ContentRangeTest, ParsesOnlyWellFormedRanges)
{
    const struct {
        const wchar_t* text;
        bool ok;
        std::int64_t first, last, size;
    } cases[] = {
        {L"bytes 0-499/1000", true, 0, 499, 1000},
        {L"bytes 500-999/*", true, 500, 999, -1},
        {L"  Bytes  7-7/8 ", true, 7, 7, 8},
        {L"bytes 5-4/10", false, 0, 0, 0},
        {L"bytes 0-10/10", false, 0, 0, 0},
        {L"bytes */1000", false, 0, 0, 0},
        {L"bytes 0-1/2, 4-5/6", false, 0, 0, 0},
        {L"items 0-1/2", false, 0, 0, 0},
        {L"bytes=0-1/2", false, 0, 0, 0},
        {L"bytes 99999999999999999999-1/2", false, 0, 0, 0},
        {L"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tarvell::util::WideToUtf8(c.text));
        std::int64_t a = 0, b = 0, s = 0;
        ASSERT_EQ(tarvell::http::ParseContentRange(c.text, a, b, s), c.ok);
        if (c.ok) {
            EXPECT_EQ(a, c.first);
            EXPECT_EQ(b, c.last);
            EXPECT_EQ(s, c.size);
        }
    }
}

TEST(ContentRangeTest, ParsesOnlyWellFormedUnsatisfiedRanges)
{
    const struct {
        const wchar_t* text;
        bool ok;
        std::int64_t size;
    } cases[] = {
        {L"bytes */0", true, 0},
        {L" Bytes  */400000 ", true, 400000},
        {L"bytes */*", false, 0},
        {L"bytes 0-1/2", false, 0},
        {L"bytes */", false, 0},
        {L"bytes */-1", false, 0},
        {L"bytes*/5", false, 0},
        {L"bytes */5 x", false, 0},
        {L"bytes */99999999999999999999", false, 0},
        {L"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tarvell::util::WideToUtf8(c.text));
        std::int64_t size = -7;
        ASSERT_EQ(tarvell::http::ParseUnsatisfiedRange(c.text, size), c.ok);
        EXPECT_EQ(size, c.ok ? c.size : -7);
    }
}

TEST(HttpContentDownloaderPieces, TargetFactoryAndLimits)
{
    CHttpContentDownloader d;
    TResult r = 0;
    EXPECT_EQ(GetModuleCode(d.SetUrl(r, L"  not a url  ")), 15012u);
    std::wstring url;
    d.GetUrl(url);
    EXPECT_EQ(url, L"not a url");
    std::wstring host;
    d.GetHost(host);
    EXPECT_TRUE(host.empty());
    EXPECT_EQ(d.SetUrl(r, L"http://Example.COM:8080/v/a.mp4?x=1"), 0u);
    d.GetHost(host);
    EXPECT_EQ(host, L"example.com");
    EXPECT_EQ(d.GetPort(), 8080);
    std::wstring path;
    d.GetUrlPath(path);
    EXPECT_EQ(path, L"/v/a.mp4?x=1");
    EXPECT_EQ(d.GetMaxSectionCount(), 250u);

    CHttpDownloaderFactory factory;
    web::CBaseWebDownloader* made = nullptr;
    ASSERT_EQ(factory.Create(7, made), 0u);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetId(), 7u);
    EXPECT_EQ(factory.Destroy(made), 0u);
    EXPECT_EQ(factory.Destroy(nullptr), 0u);
}

} // namespace
