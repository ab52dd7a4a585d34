#include "download/http/http_content_downloader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/io/segment_stream_file.h"
#include "core/util/text_utils.h"
#include "download/http/http_downloader.h"
#include "download/http/http_downloader_factory.h"
#include "localisation/names/setting_names.h"
#include "platform/http/session_options.h"
#include "recognition/dwnld/youtube_single_video_chunk_initializer.h"
#include "tests/support/test_server.h"

using tarvell::http::CHttpContentDownloader;
using tarvell::http::CHttpDownloaderFactory;
using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;
using tarvell::web::TWebContentProgress;
namespace names = tarvell::names;
namespace layer = tarvell::platform::http;
namespace web = tarvell::web;

namespace {

// The deadline of every wait only keeps a broken build from hanging; no test
// checks how long anything took.
constexpr auto kWaitLimit = std::chrono::seconds(120);
constexpr std::uint32_t kInvalidAnswer = 12152;

struct TEvent {
    int kind = 0;
    TResult result = 0;
    std::uint64_t bytes = 0;
    double speed = 0;
};

// Records the events in the order they arrive and lets a test wait for one.
class CRecorder : public web::CBaseWebContentDownloaderCallback {
public:
    std::function<bool()> prepare;
    std::function<void(const TEvent&)> onEvent; // runs on the event thread

    bool OnPrepare() override { return prepare ? prepare() : true; }
    void OnStart() override { Push({1}); }
    void OnStop() override { Push({2}); }
    void OnPause() override { Push({3}); }
    void OnResume() override { Push({4}); }
    void OnComplete(TResult r) override { Push({5, r}); }
    void OnError(TResult r) override { Push({6, r}); }
    void OnProgress(const TWebContentProgress* p) override { Push({7, 0, p->bytesWritten, p->averageSpeed}); }

    bool WaitFor(const std::function<bool(const std::vector<TEvent>&)>& cond)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, kWaitLimit, [&] { return cond(m_events); });
    }
    bool WaitForKind(int kind, std::size_t count = 1)
    {
        return WaitFor([&](const std::vector<TEvent>& e) { return Count(e, kind) >= count; });
    }
    std::vector<TEvent> Events()
    {
        std::lock_guard g(m_lock);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard g(m_lock);
        m_events.clear();
    }
    static std::size_t Count(const std::vector<TEvent>& events, int kind)
    {
        std::size_t n = 0;
        for (const auto& e : events)
            n += e.kind == kind;
        return n;
    }

private:
    void Push(const TEvent& e)
    {
        if (onEvent)
            onEvent(e);
        {
            std::lock_guard g(m_lock);
            m_events.push_back(e);
        }
        m_cv.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<TEvent> m_events;
};

// An output in memory; it can be told to take nothing, as a full disk does.
class CMemoryOutput : public tarvell::io::COSegmentStreamBase<char> {
public:
    explicit CMemoryOutput(std::uint64_t size) : m_data(size, '\0'), m_written(size, false) {}

    std::uint64_t GetSize() const override { return m_data.size(); }
    std::uint32_t WriteAt(std::uint64_t offset, const char* data, std::uint32_t length) override
    {
        std::lock_guard g(m_lock);
        ++m_calls;
        if (m_refuse != 0) {
            m_error = m_refuse;
            return 0;
        }
        if (offset > m_data.size() || length > m_data.size() - offset) {
            m_error = 87;
            return 0;
        }
        std::memcpy(m_data.data() + offset, data, length);
        for (std::uint64_t i = offset; i < offset + length; ++i) {
            if (m_written[i])
                ++m_overwrites;
            m_written[i] = true;
        }
        return length;
    }
    std::uint32_t WriteByteAt(std::uint64_t offset, char value) override { return WriteAt(offset, &value, 1); }
    std::uint32_t GetErrorCode() const override
    {
        std::lock_guard g(m_lock);
        return m_error;
    }

    void Refuse(std::uint32_t error)
    {
        std::lock_guard g(m_lock);
        m_refuse = error;
    }
    int Calls() const
    {
        std::lock_guard g(m_lock);
        return m_calls;
    }
    std::uint64_t Overwrites() const
    {
        std::lock_guard g(m_lock);
        return m_overwrites;
    }
    bool AnyWritten() const
    {
        std::lock_guard g(m_lock);
        for (bool w : m_written)
            if (w)
                return true;
        return false;
    }
    bool IsBody() const
    {
        std::lock_guard g(m_lock);
        return CTestServer::CheckBody(0, m_data.data(), m_data.size());
    }

private:
    mutable std::mutex m_lock;
    std::vector<char> m_data;
    std::vector<bool> m_written;
    std::uint32_t m_refuse = 0;
    std::uint32_t m_error = 0;
    int m_calls = 0;
    std::uint64_t m_overwrites = 0;
};

// A content downloader whose pool workers can be held before they take up
// a section, so that a test can act before any request of a download has
// begun, and can wait until every worker has passed over its section.
class CHeldWorkersDownloader : public CHttpContentDownloader {
public:
    ~CHeldWorkersDownloader() override
    {
        Release();
        Shutdown(); // no worker may call into this class once it is gone
    }
    // Holds every section taken up from now until Release.
    void Hold()
    {
        std::lock_guard g(m_lock);
        m_holding = true;
        m_held = 0;
        m_passed = 0;
    }
    void Release()
    {
        {
            std::lock_guard g(m_lock);
            m_holding = false;
        }
        m_cv.notify_all();
    }
    bool WaitForHeld(int count) { return WaitFor(m_held, count); }
    bool WaitForPassed(int count) { return WaitFor(m_passed, count); }

protected:
    using CHttpContentDownloader::Process;
    void Process(web::local::_TWebContentDownloadObject* row) override
    {
        {
            std::unique_lock lock(m_lock);
            if (m_holding) {
                ++m_held;
                m_cv.notify_all();
                m_cv.wait(lock, [this] { return !m_holding; });
            }
        }
        CHttpContentDownloader::Process(row);
        {
            std::lock_guard g(m_lock);
            ++m_passed;
        }
        m_cv.notify_all();
    }

private:
    bool WaitFor(const int& counter, int count)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, kWaitLimit, [&] { return counter >= count; });
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_holding = false;
    int m_held = 0;
    int m_passed = 0;
};

// Equal ranges, the last one to the end, as the main window splits a file.
void Split(CHttpContentDownloader& d, std::uint32_t count, std::int64_t size)
{
    TResult r = 0;
    if (size <= 0 || count >= static_cast<std::uint64_t>(size))
        count = 1;
    ASSERT_EQ(d.SetSectionCount(r, count, size), 0u);
    if (count == 1) {
        ASSERT_EQ(d.SetSection(r, 0, 0, size - 1), 0u);
        return;
    }
    const std::int64_t len = size / count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t last = i + 1 == count ? size - 1 : len * (i + 1) - 1;
        ASSERT_EQ(d.SetSection(r, i, len * i, last), 0u);
    }
}

// The server answers 403 to the request of the section that starts at byte
// 0: every time, or once.
void RefuseTheFirstSection(CTestServer& server, bool once)
{
    auto refused = std::make_shared<std::atomic<bool>>(false);
    server.SetHandler([=](const tarvell::test::TTestRecordedRequest& request, TTestRoute& answer, std::string& key) {
        if (request.GetHeader("Range").rfind("bytes=0-", 0) != 0 || (once && refused->exchange(true)))
            return false;
        answer = TTestRoute::Status(403);
        key = "/refused";
        return true;
    });
}

// Polls until cond holds; false after the wait limit.
bool WaitUntil(const std::function<bool()>& cond)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// True once Stop has released the section table.
bool TableReleased(const CHttpContentDownloader& d)
{
    std::int64_t first = -2, last = -2, written = -2;
    d.GetSection(0, first, last, written);
    return first == -2;
}

// Holds the client's first callback of one kind on the event thread until
// Release, runs Stop on a thread of its own and counts the callbacks that
// were still running, or began, after that Stop had returned.
class CHeldCallback {
public:
    CHeldCallback(CRecorder& recorder, int kind, std::function<void(const TEvent&)> then = {})
        : m_state(std::make_shared<TState>()), m_hold(m_state->gate)
    {
        // The state outlives this object for an event thread that is still
        // delivering when a failed test leaves early.
        recorder.onEvent = [state = m_state, kind, then = std::move(then)](const TEvent& e) {
            if (e.kind == kind && !state->held.exchange(true)) {
                state->entered.set_value();
                std::lock_guard g(state->gate);
            }
            if (then)
                then(e);
            if (state->stopReturned.load())
                ++state->late;
        };
    }
    ~CHeldCallback()
    {
        Release();
        if (m_stopper.joinable())
            m_stopper.join();
    }

    void WaitEntered() { m_state->entered.get_future().wait(); }
    void Release()
    {
        if (m_hold.owns_lock())
            m_hold.unlock();
    }
    void StopOnItsOwnThread(CHttpContentDownloader& d)
    {
        m_stopper = std::thread([state = m_state, &d] {
            TResult r = 0;
            d.Stop(r);
            state->stopReturned = true;
            state->stopped.set_value();
        });
    }
    // A bounded look: true when Stop returned within it.
    bool StopReturnsWithin(std::chrono::milliseconds limit)
    {
        return m_stoppedFuture.wait_for(limit) == std::future_status::ready;
    }
    void JoinStop() { m_stopper.join(); }
    int Late() const { return m_state->late.load(); }

private:
    struct TState {
        std::mutex gate;
        std::atomic<bool> held{false};
        std::promise<void> entered;
        std::promise<void> stopped;
        std::atomic<bool> stopReturned{false};
        std::atomic<int> late{0};
    };
    std::shared_ptr<TState> m_state;
    std::unique_lock<std::mutex> m_hold;
    std::future<void> m_stoppedFuture = m_state->stopped.get_future();
    std::thread m_stopper;
};

std::pair<std::int64_t, std::int64_t> ParseRange(const std::string& header)
{
    // "bytes=a-b" or "bytes=a-"
    std::int64_t a = -1, b = -1;
    if (header.rfind("bytes=", 0) == 0) {
        const std::size_t dash = header.find('-');
        a = std::stoll(header.substr(6, dash - 6));
        if (dash + 1 < header.size())
            b = std::stoll(header.substr(dash + 1));
    }
    return {a, b};
}

class ContentDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTimeouts(10000);
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        downloader.reset();
        server.Stop();
        layer::ResetSessionDefaults();
    }

    // Sessions opened from now on time out after receiveMs without data.
    static void SetTimeouts(int receiveMs)
    {
        layer::TSessionOptions options;
        options.connectMs = 10000;
        options.sendMs = 10000;
        options.receiveMs = receiveMs;
        layer::SetSessionDefaults(options);
    }

    // A content downloader wired as the main window wires it.
    template <typename T = CHttpContentDownloader>
    T& Make(const std::string& target, tarvell::io::COSegmentStreamBase<char>* output)
    {
        auto made = std::make_unique<T>();
        T& d = *made;
        downloader = std::move(made);
        TResult r = 0;
        EXPECT_EQ(d.SetUrl(r, server.GetBaseUrlW() + tarvell::util::Utf8ToWide(target)), 0u);
        d.SetDownloaderFactory(r, &factory);
        d.SetChunkInitializer(r, &initializer);
        d.SetCallback(r, &recorder);
        d.SetOutputStream(r, output);
        return d;
    }

    // Serves the route, downloads it in that many sections into the output
    // and waits for the end.
    CHttpContentDownloader& RunRoute(const TTestRoute& route, std::uint32_t sections, CMemoryOutput& out)
    {
        server.SetRoute("/video", route);
        auto& d = Make("/video", &out);
        Split(d, sections, static_cast<std::int64_t>(out.GetSize()));
        Run(d);
        return d;
    }

    // Sets up the next download of the same engine, with nothing recorded.
    void SetUpNext(CHttpContentDownloader& d, const std::string& target, CMemoryOutput& out, std::uint32_t sections)
    {
        recorder.Clear();
        server.ClearRequests();
        TResult r = 0;
        ASSERT_EQ(d.SetUrl(r, server.GetBaseUrlW() + tarvell::util::Utf8ToWide(target)), 0u);
        ASSERT_EQ(d.SetOutputStream(r, &out), 0u);
        Split(d, sections, static_cast<std::int64_t>(out.GetSize()));
    }

    // Starts and waits for the completion event.
    void Run(CHttpContentDownloader& d)
    {
        TResult r = 0;
        ASSERT_EQ(d.Start(r), 0u);
        ASSERT_TRUE(recorder.WaitForKind(5));
    }

    std::vector<TResult> Errors()
    {
        std::vector<TResult> out;
        for (const auto& e : recorder.Events())
            if (e.kind == 6)
                out.push_back(e.result);
        return out;
    }

    std::vector<std::string> Ranges()
    {
        std::vector<std::string> out;
        for (const auto& req : server.GetRequests())
            out.push_back(req.GetHeader("Range"));
        return out;
    }

    CTestServer server;
    CHttpDownloaderFactory factory;
    tarvell::dwnld::CYoutubeSingleVideoChunkInitializer initializer;
    CRecorder recorder;
    std::unique_ptr<CHttpContentDownloader> downloader;
};

// ------------------------------------------------------------------ byte-exact

TEST_F(ContentDownloaderTest, WritesTheFileByteExactForEverySectionCount)
{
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
// refused and the other hanging; it is stopped and the next one started
// before the client goes on.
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
    CHeldCallback held(recorder, 1);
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
    held.StopOnItsOwnThread(d);
    ASSERT_TRUE(WaitUntil([&] { return !d.IsRunning(); }));

    CMemoryOutput second(size);
    ASSERT_EQ(d.SetOutputStream(r, &second), 0u);
    Split(d, 2, size);
    ASSERT_EQ(d.Start(r), 0u);
    held.Release();
    held.JoinStop();
    ASSERT_TRUE(recorder.WaitForKind(5));
    ASSERT_TRUE(second.IsBody());
    d.Stop(r); // no event comes after this

    const auto events = recorder.Events();
    EXPECT_EQ(CRecorder::Count(events, 5), 1u);
    EXPECT_EQ(CRecorder::Count(events, 1), 2u); // the held one and the second start
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(d.HasFailed());
}

// ------------------------------------------------------------------ pause and resume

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
    ASSERT_TRUE(server.WaitForRequestCount(sections));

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
        // A round that fails stops its download before its output goes.
        bool over = false;
        const std::unique_ptr<bool, std::function<void(bool*)>> stopIfFailed(&over, [&](bool* done) {
            TResult s = 0;
            if (!*done)
                d.Stop(s);
        });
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
        over = true; // the rows keep their downloaders for the next round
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
// Start that came second runs one, which then reports its start. Never may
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
