// Answers whose head comes close to the size limit: Content-Length on every
// line, a different cookie on every line, or a different header name on
// every line (all sorted before the ones the server adds, so a look-up by
// name in the downloader's list passes them all). Each is fetched once
// through the request layer (with the length and cookie queries the request
// downloader makes), once through the request downloader and once through
// the content downloader (one section of the known size), and the time of
// each printed. A head is read in time linear in its size, so every line
// should stay well under a second.
//
//   bench_long_head [lines]   lines of the repeated Content-Length (13000)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/io/segment_stream_base.h"
#include "core/util/text_utils.h"
#include "download/http/http_content_downloader.h"
#include "download/http/http_downloader.h"
#include "download/http/http_downloader_factory.h"
#include "download/http/http_query.h"
#include "platform/http/http_api.h"
#include "platform/http/response_head.h"
#include "recognition/dwnld/youtube_single_video_chunk_initializer.h"
#include "tests/support/test_server.h"

namespace http = tarvell::platform::http;
using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;

namespace {

constexpr std::uint64_t kBodySize = 5;

// Takes the body and keeps nothing.
class CNullOutput : public tarvell::io::COSegmentStreamBase<char> {
public:
    std::uint64_t GetSize() const override { return kBodySize; }
    std::uint32_t WriteAt(std::uint64_t, const char*, std::uint32_t length) override { return length; }
    std::uint32_t WriteByteAt(std::uint64_t, char) override { return 1; }
    std::uint32_t GetErrorCode() const override { return 0; }
};

class CEndWaiter : public tarvell::web::CBaseWebContentDownloaderCallback {
public:
    bool OnPrepare() override { return true; }
    void OnStart() override {}
    void OnStop() override {}
    void OnPause() override {}
    void OnResume() override {}
    void OnProgress(const tarvell::web::TWebContentProgress*) override {}
    void OnError(TResult r) override
    {
        std::lock_guard g(m_lock);
        m_error = r;
    }
    void OnComplete(TResult) override
    {
        std::lock_guard g(m_lock);
        m_done = true;
        m_cv.notify_all();
    }
    TResult Wait()
    {
        std::unique_lock lock(m_lock);
        m_cv.wait(lock, [this] { return m_done; });
        return m_error;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
    TResult m_error = 0;
};

// The body bytes the layer gave, or a negative number on a failure.
std::int64_t FetchWithLayer(std::uint16_t port, const std::wstring& path)
{
    http::HINTERNET s = http::Open(L"bench", http::kAccessTypeNoProxy);
    http::HINTERNET c = http::Connect(s, L"127.0.0.1", port);
    http::HINTERNET q = http::OpenRequest(c, L"GET", path);
    std::int64_t total = -1;
    std::int64_t length = 0;
    std::wstring cookies;
    if (q && http::SendRequest(q) && http::ReceiveResponse(q) &&
        tarvell::http::QueryContentLength(q, length) == 0 && tarvell::http::QueryResponseCookies(q, cookies) == 0) {
        char buf[64];
        total = 0;
        for (std::uint32_t got = 1; got > 0; total += got) {
            if (!http::ReadData(q, buf, sizeof buf, &got)) {
                total = -1;
                break;
            }
        }
    }
    http::CloseHandle(q);
    http::CloseHandle(c);
    http::CloseHandle(s);
    return total;
}

std::int64_t FetchWithDownloader(const std::wstring& url)
{
    tarvell::http::CHttpDownloader downloader;
    downloader.SetUrl(url);
    TResult result = 0;
    downloader.DownloadEx(result, false);
    return IsFailed(result) ? -1 : downloader.GetContentLength();
}

std::int64_t FetchWithEngine(const std::wstring& url)
{
    tarvell::http::CHttpContentDownloader engine;
    tarvell::http::CHttpDownloaderFactory factory;
    tarvell::dwnld::CYoutubeSingleVideoChunkInitializer initializer;
    CNullOutput output;
    CEndWaiter waiter;
    TResult r = 0;
    engine.SetUrl(r, url);
    engine.SetDownloaderFactory(r, &factory);
    engine.SetChunkInitializer(r, &initializer);
    engine.SetCallback(r, &waiter);
    engine.SetOutputStream(r, &output);
    engine.SetSectionCount(r, 1, kBodySize);
    engine.SetSection(r, 0, 0, kBodySize - 1);
    if (engine.Start(r) != 0 || waiter.Wait() != 0 || engine.HasFailed())
        return -1;
    const std::int64_t written = engine.GetDownloadedBytes();
    engine.Stop(r);
    return written;
}

using TLine = std::pair<std::string, std::string>;

// As many lines made by line(i) as fit in the head beside its other lines.
tarvell::test::THeaderPairs Lines(std::size_t wanted, const std::function<TLine(std::size_t)>& line)
{
    tarvell::test::THeaderPairs headers;
    std::size_t bytes = 1024; // the status line and the server's own headers
    for (std::size_t i = 0; i < wanted; ++i) {
        auto pair = line(i);
        bytes += pair.first.size() + pair.second.size() + 4;
        if (bytes > tarvell::platform::http::detail::kMaxHeadBytes)
            break;
        headers.push_back(std::move(pair));
    }
    return headers;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 13000;
    CTestServer server;
    struct TCase {
        const char* name;
        std::string path;
        TTestRoute route;
    };
    std::vector<TCase> cases;
    {
        TTestRoute route = TTestRoute::Text("hello");
        route.contentLength = false;
        route.headers = Lines(lines, [](std::size_t) { return TLine("Content-Length", "5"); });
        cases.push_back({"the same Content-Length", "/length", route});
    }
    {
        TTestRoute route = TTestRoute::Text("hello");
        route.headers = Lines(SIZE_MAX, [](std::size_t i) {
            return TLine("Set-Cookie", "c" + std::to_string(i) + "=1");
        });
        cases.push_back({"different Set-Cookie values", "/cookies", route});
    }
    {
        TTestRoute route = TTestRoute::Text("hello");
        route.headers = Lines(SIZE_MAX, [](std::size_t i) {
            return TLine("A-" + std::to_string(i), "1");
        });
        cases.push_back({"different names", "/names", route}); // all sorted before Content-Length
    }
    for (const auto& c : cases)
        server.SetRoute(c.path, c.route);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the server\n");
        return 1;
    }

    int failures = 0;
    for (const auto& c : cases) {
        const std::wstring path = tarvell::util::Utf8ToWide(c.path);
        const std::wstring url = server.GetBaseUrlW() + path;
        const struct {
            const char* name;
            std::function<std::int64_t()> fetch;
        } ways[] = {
            {"request layer", [&] { return FetchWithLayer(server.GetPort(), path); }},
            {"request downloader", [&] { return FetchWithDownloader(url); }},
            {"content downloader", [&] { return FetchWithEngine(url); }},
        };
        for (const auto& way : ways) {
            const auto start = std::chrono::steady_clock::now();
            const std::int64_t bytes = way.fetch();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-28s %6zu lines  %-20s %8.3f s%s\n", c.name, c.route.headers.size(), way.name, seconds,
                        bytes == static_cast<std::int64_t>(kBodySize) ? "" : "  FAILED");
            failures += bytes != static_cast<std::int64_t>(kBodySize);
        }
    }
    server.Stop();
    return failures == 0 ? 0 : 1;
}
