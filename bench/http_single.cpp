// One request, one large body: the loopback test server serves a generated
// body and the request layer downloads it the way the request downloader
// does (query what is available, read up to 65535 bytes, repeat).
//
//   bench_http_single serve <bytes>   serve /file until stdin closes; prints the port
//   bench_http_single fetch <url> [check]  download (checking every byte with
//                                    "check"), print bytes and MB/s
//   bench_http_single downloader <url> [check]  the same through the request
//                                    downloader, its body pipe drained by a
//                                    second thread on a short timer as the content downloader does
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <atomic>
#include <thread>

#include "core/util/text_utils.h"
#include "download/http/http_downloader.h"
#include "platform/http/http_api.h"
#include "tests/support/test_server.h"

namespace http = tarvell::platform::http;
using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;

namespace {

int Serve(std::uint64_t size)
{
    CTestServer server;
    server.SetRoute("/file", TTestRoute::Generated(size));
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the server\n");
        return 1;
    }
    std::printf("%u\n", server.GetPort());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.Stop();
    return 0;
}

int Fetch(const std::string& url, bool check)
{
    // http://host:port/path only; the script passes exactly that.
    const std::string rest = url.substr(url.find("://") + 3);
    const std::string authority = rest.substr(0, rest.find('/'));
    const std::string path = rest.substr(authority.size());
    const std::string host = authority.substr(0, authority.rfind(':'));
    const auto port = static_cast<std::uint16_t>(std::stoi(authority.substr(authority.rfind(':') + 1)));

    const auto start = std::chrono::steady_clock::now();
    http::HINTERNET s = http::Open(L"bench", http::kAccessTypeNoProxy);
    http::HINTERNET c = http::Connect(s, std::wstring(host.begin(), host.end()), port);
    http::HINTERNET q = http::OpenRequest(c, L"GET", std::wstring(path.begin(), path.end()));
    if (!q || !http::SendRequest(q) || !http::ReceiveResponse(q)) {
        std::fprintf(stderr, "request failed: %u\n", http::GetLastError());
        return 1;
    }
    std::vector<char> buf(65535);
    std::uint64_t total = 0;
    bool intact = true;
    for (;;) {
        std::uint32_t avail = 0, got = 0;
        if (!http::QueryDataAvailable(q, &avail)) {
            std::fprintf(stderr, "read failed: %u\n", http::GetLastError());
            return 1;
        }
        if (avail == 0)
            break;
        if (!http::ReadData(q, buf.data(), std::min<std::uint32_t>(avail, 65535), &got)) {
            std::fprintf(stderr, "read failed: %u\n", http::GetLastError());
            return 1;
        }
        if (check)
            intact = intact && CTestServer::CheckBody(total, buf.data(), got);
        total += got;
    }
    http::CloseHandle(q);
    http::CloseHandle(c);
    http::CloseHandle(s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu bytes in %.3f s: %.1f MB/s%s\n", static_cast<unsigned long long>(total), seconds,
                total / seconds / 1e6, intact ? "" : " (BODY MISMATCH)");
    return intact ? 0 : 2;
}

int FetchWithDownloader(const std::string& url, bool check)
{
    tarvell::http::CHttpDownloader downloader;
    downloader.SetUrl(tarvell::util::Utf8ToWide(url));
    auto* body = downloader.GetResponseBodyStream();
    std::atomic<bool> done{false};
    std::uint64_t total = 0;
    bool intact = true;
    const auto start = std::chrono::steady_clock::now();
    std::thread drain([&] {
        std::vector<char> buf(65535);
        for (;;) {
            const bool finished = done.load();
            std::int32_t got = 0;
            while (body->Read(buf.data(), static_cast<std::uint32_t>(buf.size()), got) && got > 0) {
                if (check)
                    intact = intact && CTestServer::CheckBody(total, buf.data(), static_cast<std::size_t>(got));
                total += static_cast<std::uint64_t>(got);
            }
            if (finished)
                return;
            // The content downloader empties its pipes on a timer tick, not in
            // a busy loop that would fight the writer for the pipe's lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    TResult result = 0;
    downloader.DownloadEx(result, false);
    done = true;
    drain.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (IsFailed(result)) {
        std::fprintf(stderr, "download failed: %u/%u\n", GetModuleCode(result), GetSystemCode(result));
        return 1;
    }
    std::printf("%llu bytes in %.3f s: %.1f MB/s%s\n", static_cast<unsigned long long>(total), seconds,
                total / seconds / 1e6, intact ? "" : " (BODY MISMATCH)");
    return intact ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "serve")
        return Serve(std::strtoull(argv[2], nullptr, 10));
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "fetch")
        return Fetch(argv[2], argc == 4 && std::string(argv[3]) == "check");
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "downloader")
        return FetchWithDownloader(argv[2], argc == 4 && std::string(argv[3]) == "check");
    std::fprintf(stderr, "usage: %s serve <bytes> | fetch|downloader <url> [check]\n", argv[0]);
    return 64;
}
