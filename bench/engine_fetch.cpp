// Downloads one URL with the sectioned content downloader, as the main window
// does, for the engine benchmark.
//
//   engine_fetch [--no-probe] URL FILE SECTIONS
//
// The size comes from a header-only request (redirects followed; network
// failures and 5xx answers tried again as a section is). The size is split
// into SECTIONS equal ranges, the last one to the end, and FILE is
// preallocated to it. With --no-probe the download starts at once with one
// open-ended section and no output, and the size request, the split and the
// file are made in OnPrepare, as the main window does when it downloads at
// once. Exits 0 only when every section was written whole and no error was
// reported; otherwise prints the error and exits non-zero. The last line on
// stdout gives bytes, seconds and MB/s.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/io/segment_stream_file.h"
#include "core/util/text_utils.h"
#include "download/http/http_content_downloader.h"
#include "download/http/http_downloader.h"
#include "download/http/http_downloader_factory.h"
#include "localisation/errors/system_messages.h"
#include "localisation/names/setting_names.h"
#include "recognition/dwnld/youtube_single_video_chunk_initializer.h"

namespace {

namespace names = tarvell::names;
using tarvell::http::CHttpContentDownloader;
using tarvell::http::CHttpDownloader;

constexpr int kSizeAttempts = 128;
constexpr auto kSizeRetryDelay = std::chrono::milliseconds(300);

std::string Describe(TResult r)
{
    std::string text = "module " + std::to_string(GetModuleCode(r)) + ", system " + std::to_string(GetSystemCode(r));
    const std::wstring message = tarvell::errhlp::FormatSystemMessage(GetSystemCode(r));
    if (!message.empty())
        text += " (" + tarvell::util::WideToUtf8(message) + ")";
    return text;
}

// The size of the resource, from a header-only request. False with the
// reason in `error`.
bool FindSize(const std::wstring& url, std::int64_t& size, std::string& error)
{
    for (int attempt = 1; attempt <= kSizeAttempts; ++attempt) {
        CHttpDownloader probe;
        probe.SetUrl(url);
        probe.SetRedirectPolicy(tarvell::http::redirect::kRedirectPolicyAlways);
        probe.GetOptionsChanger()->SetString(names::kHttpVerb, L"HEAD");
        TResult r = 0;
        probe.DownloadEx(r, true);
        const std::int32_t status = probe.GetStatusCode();
        if (r == 0 && status >= 200 && status <= 299) {
            size = probe.GetContentLength();
            return true;
        }
        const bool retry = r != 0 ? probe.CanRetry() : status >= 500 && status <= 599;
        error = r != 0 ? "size request failed: " + Describe(r) : "size request answered " + std::to_string(status);
        if (!retry)
            return false;
        std::this_thread::sleep_for(kSizeRetryDelay);
    }
    return false;
}

// Equal ranges, the last one to the end; one open-ended section when the
// size is unknown.
void Split(CHttpContentDownloader& engine, std::uint32_t count, std::int64_t size)
{
    if (size <= 0 || count >= static_cast<std::uint64_t>(size))
        count = 1;
    TResult r = 0;
    engine.SetSectionCount(r, count, size > 0 ? size : 0);
    const std::int64_t len = size > 0 ? size / count : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t first = len * i;
        const std::int64_t last = i + 1 == count ? size - 1 : len * (i + 1) - 1;
        engine.SetSection(r, i, first, size > 0 ? last : -1);
    }
}

// What the download needs before its sections run: nothing when the size
// was asked for up front; otherwise the size, the split and the file.
struct TPrepare {
    CHttpContentDownloader* engine = nullptr;
    tarvell::io::COSegmentStreamFile* file = nullptr;
    std::wstring url;
    std::wstring path;
    std::uint32_t count = 1;
    bool atStart = false;
    std::int64_t size = 0;
    std::string error;

    bool Run()
    {
        if (!atStart)
            return true;
        std::string sizeError;
        if (!FindSize(url, size, sizeError)) {
            std::fprintf(stderr, "engine_fetch: %s; downloading without the size\n", sizeError.c_str());
            size = 0;
        }
        Split(*engine, count, size);
        if (const std::uint32_t s = file->Open(path, size); s != 0) {
            error = "cannot create the output file (system " + std::to_string(s) + ")";
            return false;
        }
        TResult r = 0;
        engine->SetOutputStream(r, file);
        return r == 0;
    }
};

class CEndWaiter : public tarvell::web::CBaseWebContentDownloaderCallback {
public:
    explicit CEndWaiter(TPrepare& prepare) : m_prepare(prepare) {}
    bool OnPrepare() override { return m_prepare.Run(); }
    void OnStart() override {}
    void OnStop() override {}
    void OnPause() override {}
    void OnResume() override {}
    void OnProgress(const tarvell::web::TWebContentProgress*) override {}
    void OnError(TResult r) override
    {
        std::lock_guard g(m_lock);
        m_errors.push_back(r);
    }
    void OnComplete(TResult r) override
    {
        std::lock_guard g(m_lock);
        m_done = true;
        m_result = r;
        m_cv.notify_all();
    }
    TResult Wait(std::vector<TResult>& errors)
    {
        std::unique_lock lock(m_lock);
        m_cv.wait(lock, [this] { return m_done; });
        errors = m_errors;
        return m_result;
    }

private:
    TPrepare& m_prepare;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
    TResult m_result = 0;
    std::vector<TResult> m_errors;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool noProbe = !args.empty() && args[0] == "--no-probe";
    if (noProbe)
        args.erase(args.begin());
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: engine_fetch [--no-probe] URL FILE SECTIONS\n");
        return 2;
    }
    const std::wstring url = tarvell::util::Utf8ToWide(args[0]);
    const std::wstring path = tarvell::util::Utf8ToWide(args[1]);
    const long wanted = std::strtol(args[2].c_str(), nullptr, 10);
    CHttpContentDownloader engine;
    const auto count = static_cast<std::uint32_t>(std::clamp<long>(wanted, 1, engine.GetMaxSectionCount()));

    const auto started = std::chrono::steady_clock::now();
    tarvell::io::COSegmentStreamFile file;
    TPrepare prepare{&engine, &file, url, path, count, noProbe, 0, {}};
    TResult r = 0;
    if (noProbe) {
        // Started before the size is known: one open-ended section.
        Split(engine, 1, 0);
    } else {
        std::string error;
        if (!FindSize(url, prepare.size, error)) {
            std::fprintf(stderr, "engine_fetch: %s\n", error.c_str());
            return 1;
        }
        if (const std::uint32_t s = file.Open(path, prepare.size); s != 0) {
            std::fprintf(stderr, "engine_fetch: cannot create the output file (system %u)\n", s);
            return 1;
        }
        engine.SetOutputStream(r, &file);
        Split(engine, count, prepare.size);
    }

    tarvell::http::CHttpDownloaderFactory factory;
    tarvell::dwnld::CYoutubeSingleVideoChunkInitializer initializer;
    CEndWaiter waiter(prepare);
    if (engine.SetUrl(r, url) != 0) {
        std::fprintf(stderr, "engine_fetch: bad URL: %s\n", Describe(r).c_str());
        return 1;
    }
    engine.SetDownloaderFactory(r, &factory);
    engine.SetChunkInitializer(r, &initializer);
    engine.SetCallback(r, &waiter);

    if (engine.Start(r) != 0) {
        std::fprintf(stderr, "engine_fetch: start failed: %s\n", Describe(r).c_str());
        return 1;
    }
    std::vector<TResult> errors;
    waiter.Wait(errors);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Complete only when every section reached its last byte.
    const std::int64_t size = prepare.size;
    bool whole = !engine.HasFailed() && errors.empty() && prepare.error.empty();
    for (std::uint32_t i = 0; i < engine.GetSectionCount() && whole; ++i) {
        std::int64_t first = -1, last = -1, written = 0;
        engine.GetSection(i, first, last, written);
        if (size > 0 && first + written != last + 1)
            whole = false;
    }
    const std::int64_t written = engine.GetDownloadedBytes();
    engine.Stop(r);
    file.Close();
    if (!prepare.error.empty())
        std::fprintf(stderr, "engine_fetch: %s\n", prepare.error.c_str());
    for (TResult e : errors)
        std::fprintf(stderr, "engine_fetch: error: %s\n", Describe(e).c_str());
    if (!whole || (size > 0 && written != size)) {
        std::fprintf(stderr, "engine_fetch: incomplete download: %lld of %lld bytes\n",
                     static_cast<long long>(written), static_cast<long long>(size));
        return 1;
    }
    std::printf("engine: %lld bytes in %.3f s (%.1f MB/s)\n", static_cast<long long>(written), seconds,
                static_cast<double>(written) / seconds / 1e6);
    return 0;
}
