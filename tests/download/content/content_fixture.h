// Shared by the content downloader tests: an event recorder, an output in
// memory, workers a test can hold, and the fixture that wires an engine to
// the loopback test server as the main window wires it.
#pragma once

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

namespace tarvell::test::content {

using tarvell::http::CHttpContentDownloader;
using tarvell::http::CHttpDownloaderFactory;
using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;
using tarvell::web::TWebContentProgress;
namespace names = tarvell::names;
namespace layer = tarvell::platform::http;
namespace web = tarvell::web;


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
inline void Split(CHttpContentDownloader& d, std::uint32_t count, std::int64_t size)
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
inline void RefuseTheFirstSection(CTestServer& server, bool once)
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
inline bool WaitUntil(const std::function<bool()>& cond)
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
inline bool TableReleased(const CHttpContentDownloader& d)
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

inline std::pair<std::int64_t, std::int64_t> ParseRange(const std::string& header)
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

    // Sessions opened from now on time out after receiveMs without data
    // (and after connectMs without a connection).
    static void SetTimeouts(int receiveMs, int connectMs = 10000)
    {
        layer::TSessionOptions options;
        options.connectMs = connectMs;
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

    // The download failed on invalid answers alone and wrote nothing.
    void ExpectRefusedWithNothingWritten(CHttpContentDownloader& d, const CMemoryOutput& out)
    {
        EXPECT_FALSE(out.AnyWritten());
        EXPECT_TRUE(d.HasFailed());
        const auto errors = Errors();
        EXPECT_FALSE(errors.empty());
        for (TResult e : errors)
            EXPECT_EQ(GetSystemCode(e), kInvalidAnswer);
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

} // namespace tarvell::test::content
