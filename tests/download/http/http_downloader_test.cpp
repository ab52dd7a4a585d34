#include "download/http/http_downloader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/util/text_utils.h"
#include "download/http/url_helpers.h"
#include "localisation/names/setting_names.h"
#include "platform/http/http_api.h"
#include "platform/http/session_options.h"
#include "tests/support/challenges.h"
#include "tests/support/hanging_port.h"
#include "tests/support/malformed_framing.h"
#include "tests/support/proxy_record.h"
#include "tests/support/test_certificate.h"
#include "tests/support/test_server.h"

using tarvell::http::CHttpDownloader;
using tarvell::test::CTestServer;
using tarvell::test::ProxyRecordOf;
using tarvell::test::TTestRoute;
namespace names = tarvell::names;
namespace layer = tarvell::platform::http;

namespace {

std::string ReadAll(tarvell::io::CIStreamBase<char>* in)
{
    std::string out;
    char buffer[65536];
    std::int32_t n = 0;
    while (in->Read(buffer, sizeof(buffer), n) && n > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// Time-outs of every session opened afterwards (the engine opens its own).
void SetLayerTimeouts(int connectMs, int sendMs, int receiveMs)
{
    layer::TSessionOptions options;
    options.connectMs = connectMs;
    options.sendMs = sendMs;
    options.receiveMs = receiveMs;
    layer::SetSessionDefaults(options);
}

// Blocks until cond holds; the deadline only keeps a broken build from
// hanging and is never part of what is checked.
template <typename F>
bool WaitUntil(F cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A TLS origin with a throwaway certificate in a private folder under the
// test's own temporary folder, removed with the object.
class CTlsOrigin {
public:
    CTlsOrigin()
    {
        if (!m_cert.IsMade())
            return;
        tarvell::test::TTestServerOptions o;
        o.tls = true;
        o.tlsCertFile = m_cert.Get().certFile;
        o.tlsKeyFile = m_cert.Get().keyFile;
        server = std::make_unique<CTestServer>(o);
        if (!server->Start())
            server.reset();
    }
    CTlsOrigin(const CTlsOrigin&) = delete;
    CTlsOrigin& operator=(const CTlsOrigin&) = delete;

    // Sessions opened afterwards trust the certificate.
    void Trust() const
    {
        layer::TSessionOptions trusting = layer::GetSessionDefaults();
        trusting.caFile = m_cert.Get().certFile;
        layer::SetSessionDefaults(trusting);
    }

private:
    tarvell::test::CTestCertificateFolder m_cert;  // outlives the server

public:
    std::unique_ptr<CTestServer> server;  // null when it could not start
};

class HttpDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Generous time-outs: a test that wants one sets its own.
        SetLayerTimeouts(10000, 10000, 10000);
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        server.Stop();
        layer::ResetSessionDefaults();
    }

    std::wstring Url(const std::string& target) const
    {
        return server.GetBaseUrlW() + tarvell::util::Utf8ToWide(target);
    }

    // A downloader set to the target, with a short delay between attempts.
    std::unique_ptr<CHttpDownloader> Make(const std::string& target)
    {
        auto d = std::make_unique<CHttpDownloader>();
        d->SetUrl(Url(target));
        d->GetOptionsChanger()->SetULong(names::kWebDelayBetweenAttempts, 1);
        return d;
    }

    TResult Run(CHttpDownloader& d, bool headersOnly = false)
    {
        TResult r = 12345;
        const TResult returned = d.DownloadEx(r, headersOnly);
        EXPECT_EQ(r, returned);
        return r;
    }

    // Runs the request, which the layer must refuse as an invalid answer
    // when the head ends: {receive, 12152}, not to be tried again, nothing
    // handed over. One that still waits for data after the server's wait
    // limit is stopped and fails the test.
    void ExpectRefusedAtOnce(CHttpDownloader& d, bool headersOnly = false)
    {
        auto run = std::async(std::launch::async, [&] { return Run(d, headersOnly); });
        if (run.wait_for(CTestServer::kDefaultWaitLimit) != std::future_status::ready) {
            ADD_FAILURE() << "the request still waits for data";
            TResult stopped = 0;
            d.Stop(stopped);
            run.wait();
            return;
        }
        const TResult r = run.get();
        EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpReceive);
        EXPECT_EQ(GetSystemCode(r), 12152u);
        EXPECT_FALSE(d.CanRetry());
        EXPECT_EQ(d.GetResponseBodyStream()->GetSize(), 0u);
        EXPECT_EQ(d.GetContentLength(), 0);
    }

    CTestServer server;
};

TEST_F(HttpDownloaderTest, GetsTheBodyAndTheResponseData)
{
    TTestRoute route = TTestRoute::Generated(200000, false);
    route.headers = {{"Content-Type", "video/mp4"}, {"Content-Encoding", "identity"}, {"X-Fold", "a"}};
    server.SetRoute("/v.mp4", route);
    auto d = Make("/v.mp4?x=1");
    EXPECT_EQ(d->GetId(), 12345u);
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusReady);

    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusCompleted);
    EXPECT_EQ(d->GetStatusCode(), 200);
    EXPECT_EQ(d->GetContentLength(), 200000);
    std::wstring text;
    d->GetResponseContentType(text);
    EXPECT_EQ(text, L"video/mp4");
    d->GetContentEncoding(text);
    EXPECT_EQ(text, L"identity");
    EXPECT_EQ(d->GetResponseHeaders()->GetValue(L"X-Fold", text), 0u);
    EXPECT_EQ(text, L"a");
    d->GetResponseCookies(text);
    EXPECT_EQ(text, L""); // no Set-Cookie
    d->GetLocation(text);
    EXPECT_EQ(text, L"");
    d->GetUrlPath(text);
    EXPECT_EQ(text, L"/v.mp4?x=1");
    d->GetHost(text);
    EXPECT_EQ(text, L"127.0.0.1");
    EXPECT_EQ(d->GetPort(), server.GetPort());

    const std::string body = ReadAll(d->GetResponseBodyStream());
    ASSERT_EQ(body.size(), 200000u);
    EXPECT_TRUE(CTestServer::CheckBody(0, body.data(), body.size()));

    tarvell::web::TDwnldStatistic s;
    d->GetStatistic(s);
    EXPECT_EQ(s.bytesReceived, 200000);
    EXPECT_GT(s.readCount, 0);
    EXPECT_EQ(s.failureCount, 0);
    EXPECT_DOUBLE_EQ(s.averageChunkSize, 200000.0 / static_cast<double>(s.readCount));
    EXPECT_EQ(d->GetDownloadedBytes(), 0);

    const auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v.mp4?x=1");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    EXPECT_EQ(requests[0].GetHeader("User-Agent"), tarvell::util::WideToUtf8(names::kDefaultUserAgent));
    EXPECT_FALSE(requests[0].HasHeader("Accept-Encoding"));
}

TEST_F(HttpDownloaderTest, HeadersOnlyIsAGetWithoutReadingTheBody)
{
    server.SetRoute("/big", TTestRoute::Generated(5000000, false));
    server.SetRoute("/nolength", [] {
        TTestRoute r = TTestRoute::Text("abc");
        r.contentLength = false;
        return r;
    }());
    auto d = Make("/big");
    ASSERT_EQ(Run(*d, true), 0u);
    EXPECT_EQ(d->GetContentLength(), 5000000);
    EXPECT_EQ(d->GetResponseBodyStream()->GetSize(), 0u);
    EXPECT_EQ(server.GetRequests().at(0).method, "GET");

    d->SetUrl(Url("/nolength"));
    ASSERT_EQ(Run(*d, true), 0u);
    EXPECT_EQ(d->GetContentLength(), 0);
    // Retry repeats the headers-only request.
    TResult r = 1;
    EXPECT_EQ(d->Retry(r), 0u);
    EXPECT_EQ(d->GetResponseBodyStream()->GetSize(), 0u);
}

TEST_F(HttpDownloaderTest, LengthWithoutContentLengthCountsTheBody)
{
    for (bool chunked : {false, true}) {
        TTestRoute r = TTestRoute::Generated(70001, false);
        r.contentLength = false;
        r.chunked = chunked;
        r.closeAfter = true;
        server.SetRoute("/stream", r);
        auto d = Make("/stream");
        ASSERT_EQ(Run(*d), 0u) << chunked;
        EXPECT_EQ(d->GetContentLength(), 70001) << chunked;
        const std::string body = ReadAll(d->GetResponseBodyStream());
        EXPECT_TRUE(CTestServer::CheckBody(0, body.data(), body.size()));
        EXPECT_EQ(body.size(), 70001u);
    }
}

// Any transfer coding frames the body itself: a Content-Length beside it is
// not the body's and is not reported, in whichever order or letter case, as
// the layer does not end the body by it either. The length reported is the
// body's.
TEST_F(HttpDownloaderTest, TransferCodingIgnoresContentLength)
{
    const std::string hello = "5\r\nhello\r\n0\r\n\r\n";
    // "hello" compressed; the layer takes the coding off.
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36"
                              "\x05\x00\x00\x00",
                              25);
    struct TCase {
        const char* head;
        std::string body;  // as sent
    };
    const TCase cases[] = {
        {"Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", hello},
        {"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", hello},
        {"content-length: 3\r\ntransfer-encoding: Chunked\r\n", hello},
        // The body ends when the server closes the connection.
        {"Transfer-Encoding: identity\r\nContent-Length: 3\r\n", "hello"},
        {"Transfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n", "19\r\n" + gzipped + "\r\n0\r\n\r\n"},
        // Only a head's first line is its status line; a later one is a
        // header, so the coding before it still frames the body.
        {"Transfer-Encoding: chunked\r\nHTTP/1.1 200 OK: x\r\nContent-Length: 3\r\n", hello},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        TTestRoute raw;
        raw.rawAnswer = std::string("HTTP/1.1 200 OK\r\n") + c.head + "\r\n" + c.body;
        server.SetRoute("/coded", raw);
        auto d = Make("/coded");
        ASSERT_EQ(Run(*d), 0u);
        const std::string body = ReadAll(d->GetResponseBodyStream());
        EXPECT_EQ(body, "hello");
        EXPECT_EQ(d->GetContentLength(), 5);
        ASSERT_EQ(Run(*d, true), 0u);
        EXPECT_EQ(d->GetContentLength(), 0);
    }
}

// Heads near the size limit are read whole: a length on every line, and
// every one of many cookies, in order.
TEST_F(HttpDownloaderTest, LongHeadsAreReadWhole)
{
    TTestRoute lengths = TTestRoute::Text("hello");
    lengths.contentLength = false;
    lengths.headers.assign(13000, {"Content-Length", "5"});
    server.SetRoute("/lengths", lengths);
    auto d = Make("/lengths");
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(d->GetContentLength(), 5);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "hello");

    TTestRoute cookies = TTestRoute::Text("hello");
    std::wstring expected;
    std::vector<std::wstring> values;
    for (int i = 0; i < 10000; ++i) {
        cookies.headers.emplace_back("Set-Cookie", "c" + std::to_string(i) + "=1");
        values.push_back(L"c" + std::to_wstring(i) + L"=1");
        expected += values.back() + L"\r\n";
    }
    server.SetRoute("/cookies", cookies);
    d = Make("/cookies");
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "hello");
    std::wstring text;
    d->GetResponseCookies(text);
    EXPECT_EQ(text, expected);
    std::vector<std::wstring> listed;
    const auto* headers = d->GetResponseHeaders();
    for (std::int32_t i = 0; i < headers->GetCount(); ++i) {
        std::wstring name, value;
        ASSERT_EQ(headers->GetAt(i, name, value), 0u);
        if (name == L"Set-Cookie")
            listed.push_back(value);
    }
    EXPECT_EQ(listed, values);
}

TEST_F(HttpDownloaderTest, ByteLimitStopsWithinOneBuffer)
{
    server.SetRoute("/big", TTestRoute::Generated(3000000, false));
    auto d = Make("/big");
    d->GetOptionsChanger()->SetULongLong(names::kWebNumberOfBytesToDownload, 100000);
    d->GetOptionsChanger()->SetULong(names::kWebBufferSizeToReadResponse, 16384);
    ASSERT_EQ(Run(*d), 0u);
    const auto got = d->GetResponseBodyStream()->GetSize();
    EXPECT_GE(got, 100000u);
    EXPECT_LT(got, 100000u + 16384u);
    EXPECT_EQ(d->GetContentLength(), 3000000); // the announced length stays
}

TEST_F(HttpDownloaderTest, RequestHeadersCookiesAndBody)
{
    TTestRoute login = TTestRoute::Text("ok");
    login.headers = {{"Set-Cookie", "a=1; Path=/; HttpOnly"}, {"Set-Cookie", "b=2"}};
    server.SetRoute("/login", login);
    server.SetRoute("/post", TTestRoute::Text("posted"));

    auto d = Make("/login");
    ASSERT_EQ(Run(*d), 0u);
    std::wstring cookies;
    d->GetResponseCookies(cookies);
    EXPECT_EQ(cookies, L"a=1; Path=/; HttpOnly\r\nb=2\r\n");

    // Each cookie text as its own Cookie header, as the window adds them.
    auto p = Make("/post");
    std::vector<std::wstring> pieces;
    tarvell::util::SplitString(cookies, L"\r\n", pieces);
    for (const auto& piece : pieces)
        p->GetRequestHeaders()->Add(L"Cookie", piece);
    p->GetRequestHeaders()->Add(L"  X-Trim  ", L"  v  ");
    p->GetRequestHeaders()->Add(L"X-Empty", L"   ");
    p->GetRequestHeaders()->Add(L"Accept-Language", L"ru;q=0.8,en-us;q=0.5,en;q=0.3");
    p->GetOptionsChanger()->SetString(names::kHttpVerb, L"POST");
    p->GetOptionsChanger()->SetString(names::kHttpUserAgent, L"Clipvane-Test/1");
    p->SetContentType(L"application/x-www-form-urlencoded");
    const std::string form = "video_id=abc&el=detailpage";
    ASSERT_EQ(p->GetRequestBodyStream()->Write(form.data(), static_cast<std::uint32_t>(form.size())), form.size());
    ASSERT_EQ(Run(*p), 0u);
    EXPECT_EQ(ReadAll(p->GetResponseBodyStream()), "posted");

    const auto req = server.GetRequests().at(1);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, form);
    EXPECT_EQ(req.GetHeader("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(req.CountHeader("Cookie"), 1u);
    EXPECT_EQ(req.GetHeader("Cookie"), "a=1; b=2");
    EXPECT_EQ(req.GetHeader("X-Trim"), "v");
    EXPECT_FALSE(req.HasHeader("X-Empty"));
    EXPECT_EQ(req.GetHeader("Accept-Language"), "ru;q=0.8,en-us;q=0.5,en;q=0.3");
    EXPECT_EQ(req.GetHeader("User-Agent"), "Clipvane-Test/1");
    // The body went out and the request-body pipe is empty again.
    EXPECT_EQ(dynamic_cast<tarvell::io::CIStreamBase<char>*>(p->GetRequestBodyStream())->GetSize(), 0u);
}

TEST_F(HttpDownloaderTest, FailuresOfTheEarlySteps)
{
    const struct {
        std::wstring url;
        std::uint32_t module;
        std::uint32_t system;
        bool canRetry;
    } cases[] = {
        {L"ftp://127.0.0.1/x", tarvell::http::kModHttpCrackUrl, 12006, false},
        {L"http:/127.0.0.1/x", tarvell::http::kModHttpCrackUrl, 12005, false},
        {L"http:///x", tarvell::http::kModHttpEmptyHostOrPath, 87, false},
        {L"http://bad host/x", tarvell::http::kModHttpConnect, 12005, false},
    };
    for (const auto& c : cases) {
        CHttpDownloader d;
        d.SetUrl(c.url);
        TResult r = 0;
        d.Download(r);
        EXPECT_EQ(GetModuleCode(r), c.module);
        EXPECT_EQ(GetSystemCode(r), c.system);
        EXPECT_EQ(d.GetError(), r);
        EXPECT_EQ(d.GetStatus(), tarvell::web::kDwnldStatusFailed);
        EXPECT_EQ(d.CanRetry(), c.canRetry);
        EXPECT_FALSE(d.IsBusy());
    }
    EXPECT_EQ(server.GetRequestCount(), 0u);
}

TEST_F(HttpDownloaderTest, FailuresOfSessionAndRequestOptions)
{
    server.SetRoute("/x", TTestRoute::Text("x"));
    const struct {
        const wchar_t* option;
        const wchar_t* value;
        std::uint32_t module;
    } cases[] = {
        {names::kHttpUserAgent, L"agent\r\nInjected: yes", tarvell::http::kModHttpSession},
        {names::kHttpVerb, L"GE T", tarvell::http::kModHttpOpenRequest},
    };
    for (const auto& c : cases) {
        auto d = Make("/x");
        d->GetOptionsChanger()->SetString(c.option, c.value);
        const TResult r = Run(*d);
        EXPECT_EQ(GetModuleCode(r), c.module);
        EXPECT_EQ(GetSystemCode(r), 87u);
        EXPECT_TRUE(d->CanRetry()); // a layer failure, and not a fatal one
    }
    EXPECT_EQ(server.GetRequestCount(), 0u);
}

TEST_F(HttpDownloaderTest, ServerCredentialsAnswerTheChallenge)
{
    TTestRoute guarded = TTestRoute::Status(401, "login first");
    guarded.headers = {{"WWW-Authenticate", "Basic realm=\"videos\""}};
    server.SetRoute("/guarded", guarded);

    // Without credentials the 401 is the answer.
    auto d = Make("/guarded");
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(d->GetStatusCode(), 401);
    EXPECT_EQ(server.GetRequestCount(), 1u);

    // A label and a user name make the request answer the challenge once.
    d->SetCredentials({L"site", L"viewer", L"pa:ss"});
    tarvell::web::TNetCredentials back;
    d->GetCredentials(back);
    EXPECT_EQ(back.user, L"viewer");
    ASSERT_EQ(Run(*d), 0u);
    const auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[1].HasHeader("Authorization"));
    EXPECT_EQ(requests[2].GetHeader("Authorization"), "Basic dmlld2VyOnBhOnNz");
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "login first");

    // Without a label the credentials are not applied.
    auto e = Make("/guarded");
    e->SetCredentials({L"", L"viewer", L"pa:ss"});
    ASSERT_EQ(Run(*e), 0u);
    EXPECT_EQ(server.GetRequestCount(), 4u);
}

// The server's login follows the proxy's rule: one with a control character
// is refused when the challenge comes, and the server never sees it.
TEST_F(HttpDownloaderTest, ServerLoginWithAControlCharacterIsRefused)
{
    TTestRoute guarded = TTestRoute::Status(401, "login first");
    guarded.headers = {{"WWW-Authenticate", "Basic realm=\"videos\""}};
    server.SetRoute("/guarded", guarded);
    const std::pair<std::wstring, std::wstring> logins[] = {
        {L"vie\x01wer", L"pa:ss"}, {L"viewer", L"pa\r\nss"}, {L"viewer\x7f", L"pa:ss"}, {L"viewer", L"pa\x1bss"}};
    for (const auto& [user, password] : logins) {
        SCOPED_TRACE(testing::PrintToString(user + L"/" + password));
        server.ClearRequests();
        auto d = Make("/guarded");
        d->SetCredentials({L"site", user, password});
        const TResult r = Run(*d);
        EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpServerCredentials);
        EXPECT_EQ(GetSystemCode(r), layer::kErrInvalidParameter);
        ASSERT_EQ(server.GetRequestCount(), 1u);
        EXPECT_FALSE(server.GetRequests()[0].HasHeader("Authorization"));
    }
}

TEST_F(HttpDownloaderTest, HeaderWithLineBreakIsRefused)
{
    server.SetRoute("/x", TTestRoute::Text("x"));
    for (const auto& [name, value] : {std::pair<std::wstring, std::wstring>{L"X-A", L"1\r\nInjected: yes"},
                                      {L"X-B", L"1\nInjected: yes"},
                                      {L"X-C\r\nInjected", L"yes"}}) {
        auto d = Make("/x");
        d->GetRequestHeaders()->Add(name, value);
        const TResult r = Run(*d);
        EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpAddHeaders);
        EXPECT_EQ(GetSystemCode(r), 12153u);
    }
    auto d = Make("/x");
    d->SetContentType(L"text/plain\r\nInjected: yes");
    EXPECT_EQ(GetModuleCode(Run(*d)), tarvell::http::kModHttpAddHeaders);
    EXPECT_EQ(server.GetRequestCount(), 0u);
}

TEST_F(HttpDownloaderTest, RefusedConnectionIsRetryable)
{
    const int port = tarvell::test::GetClosedPort();

    CHttpDownloader d;
    d.SetUrl(L"http://127.0.0.1:" + std::to_wstring(port) + L"/x");
    TResult r = 0;
    d.Download(r);
    EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpSend);
    EXPECT_EQ(GetSystemCode(r), 12029u);
    EXPECT_TRUE(d.CanRetry());
}

// A head the server cannot send right comes again on a retry: the failure
// is final. A cut connection still may be retried.
TEST_F(HttpDownloaderTest, RefusedHeadIsNotRetryable)
{
    struct TCase {
        const char* name;
        std::string answer;
        bool canRetry;
    };
    const TCase cases[] = {
        {"header line over the limit", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(150000, 'a') + "\r\n\r\nok", false},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", false},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nok", false},
        {"length -1", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nok", false},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\nok", false},
        {"length with a plus sign", "HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok", false},
        {"cut before the head ends", "HTTP/1.1 200 OK\r\nContent-Le", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestRoute raw;
        raw.rawAnswer = c.answer;
        server.SetRoute("/head", raw);
        auto d = Make("/head");
        const TResult r = Run(*d);
        EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpReceive);
        EXPECT_EQ(GetSystemCode(r), c.canRetry ? GetSystemCode(r) : 12152u);
        EXPECT_EQ(d->CanRetry(), c.canRetry);
    }
}

// Framing that curl, which frames the body, reads otherwise than the head's
// own reading is refused at once, for a body and for a size request, and
// nothing of the answer is handed over; a server that holds the connection
// keeps no request waiting for its time-out.
TEST_F(HttpDownloaderTest, FramingReadOtherwiseByTheTransportIsRefused)
{
    SetLayerTimeouts(10000, 10000, 600000);
    for (const auto& form : tarvell::test::MalformedFramings()) {
        for (const bool held : {false, true}) {
            for (const bool headersOnly : {false, true}) {
                SCOPED_TRACE(std::string(form.name) + (held ? ", held" : ", closed") +
                             (headersOnly ? ", size request" : ", body"));
                TTestRoute raw;
                raw.rawAnswer = "HTTP/1.1 200 OK\r\n" + form.answer("hello");
                raw.stallAfterBody = held;
                server.SetRoute("/framed", raw);
                auto d = Make("/framed");
                ExpectRefusedAtOnce(*d, headersOnly);
            }
        }
    }
}

// An obsolete fold whose text reads like a framing header is part of the
// value it continues: the answer is read by its true length, and the
// header list shows the fold within its header.
TEST_F(HttpDownloaderTest, FoldIsReadWithinItsHeader)
{
    const std::pair<const wchar_t*, const wchar_t*> values[] = {{L"X-Fold", L"a Content-Length: 9"},
                                                                {L"X-Note", L"see Transfer-Encoding: rules apply"}};
    for (std::size_t i = 0; i < tarvell::test::LegalFolds().size(); ++i) {
        const auto& form = tarvell::test::LegalFolds()[i];
        for (const bool headersOnly : {false, true}) {
            SCOPED_TRACE(std::string(form.name) + (headersOnly ? ", size request" : ", body"));
            TTestRoute raw;
            raw.rawAnswer = "HTTP/1.1 200 OK\r\n" + form.answer("hello");
            server.SetRoute("/folded", raw);
            auto d = Make("/folded");
            ASSERT_EQ(Run(*d, headersOnly), 0u);
            EXPECT_EQ(d->GetStatusCode(), 200);
            EXPECT_EQ(d->GetContentLength(), 5);
            EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), headersOnly ? "" : "hello");
            std::wstring value;
            EXPECT_EQ(d->GetResponseHeaders()->GetValue(values[i].first, value), 0u);
            EXPECT_EQ(value, values[i].second);
        }
    }
}

// A login round that curl answers itself, whatever its body's framing: the
// answer after it is the response, with its own status and body.
TEST_F(HttpDownloaderTest, ChallengeTrailersHideNoAnswer)
{
    const auto started = tarvell::test::StartedProxy();
    ASSERT_TRUE(started);
    CTestServer& proxy = *started;
    const std::pair<const char*, std::string> bodies[] = {
        {"chunked", "Transfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedBody("login first")},
        {"chunked with a trailer",
         "Transfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedWithTrailer("login first")},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(std::string("a proxy's 407, ") + name);
        proxy.SetHandler(tarvell::test::ChallengeThenAnswer(
            "Proxy-Authorization", std::string(tarvell::test::kProxyChallengeHead) + body,
            false, TTestRoute::Text("hello")));
        auto d = std::make_unique<CHttpDownloader>();
        d->SetUrl(L"http://origin.invalid/file");
        d->SetProxy(ProxyRecordOf(proxy, L"agent", L"s3cret"));
        ASSERT_EQ(Run(*d), 0u);
        EXPECT_EQ(d->GetStatusCode(), 200);
        EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "hello");
    }
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(std::string("a server's Digest 401, ") + name);
        // The first 401 is the answer that makes the downloader log in; the
        // second is the round curl answers with the Digest login.
        server.SetHandler(tarvell::test::ChallengeThenAnswer(
            "Authorization", std::string(tarvell::test::kDigestChallengeHead) + body,
            false, TTestRoute::Text("hello")));
        const std::uint32_t challenged = server.GetHits("challenge");
        const std::uint32_t answered = server.GetHits("answer");
        auto d = Make("/file");
        d->SetCredentials({L"site", L"viewer", L"pw"});
        ASSERT_EQ(Run(*d), 0u);
        EXPECT_EQ(d->GetStatusCode(), 200);
        EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "hello");
        EXPECT_EQ(server.GetHits("challenge") - challenged, 2u);
        EXPECT_EQ(server.GetHits("answer") - answered, 1u);
    }
}

// A redirect, or a proxy's challenge that curl answers itself, whose
// framing curl reads otherwise is refused when its head ends: never the
// receive time-out on a held connection, never tried again, nothing followed.
TEST_F(HttpDownloaderTest, BrokenFramingBeforeTheFinalAnswerIsRefusedAtOnce)
{
    SetLayerTimeouts(10000, 10000, 600000);
    const auto started = tarvell::test::StartedProxy();
    ASSERT_TRUE(started);
    CTestServer& proxy = *started;
    server.SetRoute("/next", TTestRoute::Text("hello"));
    for (const bool viaProxy : {false, true}) {
        for (const auto& form : tarvell::test::MalformedFramings()) {
            for (const bool held : {true, false}) {
                SCOPED_TRACE(std::string(viaProxy ? "a proxy's 407, " : "a 302, ") + form.name +
                             (held ? ", held" : ", closed"));
                std::unique_ptr<CHttpDownloader> d;
                std::uint32_t before = 0;
                const std::uint32_t followedBefore = viaProxy ? proxy.GetHits("answer") : server.GetHits("/next");
                if (viaProxy) {
                    before = proxy.GetHits("challenge");
                    proxy.SetHandler(tarvell::test::ChallengeThenAnswer(
                        "Proxy-Authorization", tarvell::test::kProxyChallengeHead + form.answer("login first"), held,
                        TTestRoute::Text("hello")));
                    d = std::make_unique<CHttpDownloader>();
                    d->SetUrl(L"http://origin.invalid/file");
                    d->SetProxy(ProxyRecordOf(proxy, L"agent", L"s3cret"));
                } else {
                    before = server.GetHits("/moved");
                    TTestRoute raw;
                    raw.rawAnswer = tarvell::test::kRedirectHead + form.answer("moved");
                    raw.stallAfterBody = held;
                    server.SetRoute("/moved", raw);
                    d = Make("/moved");
                }
                ExpectRefusedAtOnce(*d);
                EXPECT_EQ(viaProxy ? proxy.GetHits("challenge") : server.GetHits("/moved"), before + 1);
                EXPECT_EQ(viaProxy ? proxy.GetHits("answer") : server.GetHits("/next"), followedBefore);
            }
        }
    }
}

// The proxy login the user typed goes to the strongest scheme the proxy
// offers that uses it, also where the proxy offers Negotiate first.
TEST_F(HttpDownloaderTest, ProxyLoginGoesByASchemeThatUsesIt)
{
    struct TCase {
        const char* name;
        std::vector<std::string> others;
        bool digest;
        bool ntlm;
        const char* used;
    };
    const TCase cases[] = {
        {"Negotiate and Basic", {"Negotiate"}, false, false, "Basic "},
        {"Negotiate, NTLM and Basic", {"Negotiate", "Basic realm=\"p\""}, false, true, "NTLM "},
        {"Negotiate, Basic and Digest", {"Negotiate", "Basic realm=\"p\""}, true, false, "Digest "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarvell::test::TTestServerOptions o;
        o.proxyUser = "agent";
        o.proxyPassword = "s3cret:pw";
        o.proxyOtherChallenges = c.others;
        o.proxyDigest = c.digest;
        o.proxyNtlm = c.ntlm;
        const auto started = tarvell::test::StartedProxy(o);
        ASSERT_TRUE(started);
        CTestServer& proxy = *started;
        proxy.SetRoute("/via", TTestRoute::Text("through the proxy"));
        auto d = std::make_unique<CHttpDownloader>();
        d->SetUrl(L"http://origin.invalid/via");
        d->SetProxy(ProxyRecordOf(proxy, L"agent", L"s3cret:pw"));
        ASSERT_EQ(Run(*d), 0u);
        EXPECT_EQ(d->GetStatusCode(), 200);
        EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "through the proxy");
        const auto requests = proxy.GetRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().GetHeader("Proxy-Authorization").rfind(c.used, 0), 0u);
    }
}

// A challenge that offers no scheme the request can answer with its login
// is the response: its status and body, no failure to try again, after one
// request (two for Negotiate alone, which gets a round of curl's own, and
// for the Digest login, which the downloader makes from the first 401).
TEST_F(HttpDownloaderTest, ChallengeNoSchemeAnswersIsTheAnswer)
{
    // Requests are counted: no time-out on busy cores may send one again.
    SetLayerTimeouts(60000, 60000, 600000);
    const auto started = tarvell::test::StartedProxy();
    ASSERT_TRUE(started);
    CTestServer& proxy = *started;
    struct TCase {
        const char* name;
        bool viaProxy;
        std::string head;
        std::uint32_t requests;
    };
    const TCase cases[] = {
        {"a proxy's 407 with an unknown scheme", true,
         tarvell::test::kUnknownSchemeProxyHead, 1},
        {"a proxy's 407 with no challenge", true, tarvell::test::kBareProxyHead, 1},
        {"a proxy's 407 with Negotiate alone, and no ticket here", true,
         tarvell::test::kNegotiateProxyHead, 2},
        {"a Digest login and a 401 that offers Basic alone", false,
         tarvell::test::kBasicServerHead, 2},
    };
    for (const auto& c : cases) {
        for (const bool chunked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (chunked ? ", chunked with a trailer" : ", a length"));
            const std::string answer =
                c.head + (chunked ? "Transfer-Encoding: chunked\r\n\r\n" + tarvell::test::ChunkedWithTrailer("refuse")
                                  : "Content-Length: 6\r\n\r\nrefuse");
            CTestServer& answering = c.viaProxy ? proxy : server;
            std::unique_ptr<CHttpDownloader> d;
            if (c.viaProxy) {
                proxy.SetHandler(tarvell::test::ChallengeThenAnswer("Proxy-Authorization", answer, false,
                                                                    TTestRoute::Text("hello")));
                d = std::make_unique<CHttpDownloader>();
                d->SetUrl(L"http://origin.invalid/file");
                d->SetProxy(ProxyRecordOf(proxy, L"agent", L"s3cret"));
            } else {
                // The first 401 offers Digest, which the downloader takes up;
                // the next offers Basic alone.
                auto first = std::make_shared<std::atomic<bool>>(true);
                auto basicOnly =
                    tarvell::test::ChallengeThenAnswer("Authorization", answer, false, TTestRoute::Text("hello"));
                auto digest = tarvell::test::ChallengeThenAnswer(
                    "Authorization", std::string(tarvell::test::kDigestChallengeHead) + "Content-Length: 0\r\n\r\n",
                    false, TTestRoute::Text("hello"));
                server.SetHandler([=](const tarvell::test::TTestRecordedRequest& q, TTestRoute& route, std::string& key) {
                    return first->exchange(false) ? digest(q, route, key) : basicOnly(q, route, key);
                });
                d = Make("/file");
                d->SetCredentials({L"site", L"viewer", L"pw"});
            }
            const std::uint32_t before = answering.GetHits("challenge");
            ASSERT_EQ(Run(*d), 0u);
            EXPECT_EQ(d->GetStatusCode(), c.viaProxy ? 407 : 401);
            EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "refuse");
            EXPECT_EQ(d->GetError(), 0u);
            EXPECT_EQ(answering.GetHits("challenge") - before, c.requests);
            EXPECT_EQ(answering.GetHits("answer"), 0u);
        }
    }
}

// A proxy, or a server, that meets every Digest answer with a new challenge
// (stale=true) gets a few rounds from curl, then its challenge is the
// response, as for a wrong password: no failure, nothing asked again.
TEST_F(HttpDownloaderTest, LoginRoundsEnd)
{
    // Requests are counted: no time-out on busy cores may send one again.
    SetLayerTimeouts(60000, 60000, 600000);
    tarvell::test::TTestServerOptions o;
    o.proxyUser = "agent";
    o.proxyPassword = "s3cret";
    o.proxyDigest = true;
    o.proxyStaleDigest = true;
    const auto started = tarvell::test::StartedProxy(o);
    ASSERT_TRUE(started);
    CTestServer& proxy = *started;
    server.SetHandler([](const tarvell::test::TTestRecordedRequest&, TTestRoute& route, std::string& key) {
        route = TTestRoute::Status(401, "login first");
        route.headers = {
            {"WWW-Authenticate", "Digest realm=\"videos\", nonce=\"5e1f\", qop=\"auth\", stale=true"}};
        key = "challenge";
        return true;
    });
    struct TCase {
        const char* name;
        bool viaProxy;
        std::wstring url;
        int status;
        std::size_t requests;
    };
    // Through the proxy: the first request, then one per round curl answers
    // (4), the challenge after the last round being the response. The
    // server's first 401 is the downloader's own, which makes it log in
    // once; its second request is curl's first, and the rounds follow.
    const TCase cases[] = {
        {"a proxy, http", true, L"http://origin.invalid/file", 407, 5},
        {"a proxy, https through CONNECT", true, L"https://origin.invalid/file", 407, 5},
        {"a server", false, Url("/file"), 401, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.ClearRequests();
        server.ClearRequests();
        auto d = std::make_unique<CHttpDownloader>();
        d->SetUrl(c.url);
        d->GetOptionsChanger()->SetULong(names::kWebDelayBetweenAttempts, 1);
        if (c.viaProxy)
            d->SetProxy(ProxyRecordOf(proxy, L"agent", L"s3cret"));
        else
            d->SetCredentials({L"site", L"viewer", L"pw"});
        ASSERT_EQ(Run(*d), 0u);
        EXPECT_EQ(d->GetStatusCode(), c.status);
        EXPECT_EQ(d->GetError(), 0u);
        const CTestServer& answering = c.viaProxy ? proxy : server;
        const auto requests = answering.GetRequests();
        EXPECT_EQ(requests.size(), c.requests);
        // Every round curl answered carried a Digest login.
        const char* const loginHeader = c.viaProxy ? "Proxy-Authorization" : "Authorization";
        const bool tunnel = c.url.rfind(L"https:", 0) == 0;
        std::size_t answered = 0;
        for (const auto& q : requests) {
            answered += q.GetHeader(loginHeader).rfind("Digest ", 0) == 0 ? 1 : 0;
            EXPECT_EQ(q.method, tunnel ? "CONNECT" : "GET");
        }
        EXPECT_EQ(answered, 4u);
        if (c.viaProxy) {
            EXPECT_EQ(server.GetRequestCount(), 0u);
        }
    }
}

// A status line in lower case is read as curl reads it: directly, and after
// a Digest round that curl answered.
TEST_F(HttpDownloaderTest, StatusLineInLowerCaseIsTheAnswer)
{
    TTestRoute lower;
    lower.rawAnswer = tarvell::test::kLowerCaseAnswer;
    server.SetRoute("/file", lower);
    auto d = Make("/file");
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(d->GetStatusCode(), 200);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "hello");

    server.SetHandler(tarvell::test::ChallengeThenAnswer(
        "Authorization", std::string(tarvell::test::kDigestChallengeHead) + "Content-Length: 0\r\n\r\n", false,
        lower));
    d = Make("/file");
    d->SetCredentials({L"site", L"viewer", L"pw"});
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(d->GetStatusCode(), 200);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "hello");
    EXPECT_EQ(server.GetHits("answer"), 1u);
}

TEST_F(HttpDownloaderTest, ErrorStatusesAreResponsesNotFailures)
{
    for (int status : {403, 404, 500}) {
        server.SetRoute("/s", TTestRoute::Status(status, "no"));
        auto d = Make("/s");
        EXPECT_EQ(Run(*d), 0u);
        EXPECT_EQ(d->GetStatusCode(), status);
        EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "no");
    }
}

TEST_F(HttpDownloaderTest, TruncatedBodyFails)
{
    TTestRoute lying = TTestRoute::Generated(1000, false);
    lying.declaredLength = 5000;
    lying.closeAfter = true;
    server.SetRoute("/lying", lying);
    TTestRoute dropped = TTestRoute::Generated(300000, false);
    dropped.dropAfterBytes = 100000;
    server.SetRoute("/dropped", dropped);
    for (const char* target : {"/lying", "/dropped"}) {
        auto d = Make(target);
        const TResult r = Run(*d);
        EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpDataAvailable) << target;
        EXPECT_EQ(GetSystemCode(r), 12030u) << target;
        EXPECT_TRUE(d->CanRetry());
        EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusFailed);
        // What came before the cut stays in the pipe and checks out.
        const std::string body = ReadAll(d->GetResponseBodyStream());
        EXPECT_TRUE(CTestServer::CheckBody(0, body.data(), body.size()));
    }
}

// Time-outs of a second: long enough for a loaded sanitizer run to answer a
// clean attempt in time, short enough for the stalled ones.
constexpr int kShortReceiveMs = 1000;

TEST_F(HttpDownloaderTest, TimeOutsAreRetriedUpToTheLimit)
{
    SetLayerTimeouts(10000, 10000, kShortReceiveMs);
    // Two stalls, then a clean answer: the third attempt succeeds.
    TTestRoute flaky = TTestRoute::Text("finally");
    flaky.stallBeforeHeaders = true;
    flaky.faultAttempts = 2;
    server.SetRoute("/flaky", flaky);
    auto d = Make("/flaky");
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "finally");
    tarvell::web::TDwnldStatistic s;
    d->GetStatistic(s);
    EXPECT_EQ(s.failureCount, 2);
    EXPECT_EQ(server.GetHits("/flaky"), 3u);

    // Always stalling, with a limit of 3: the third time-out ends it. Every
    // attempt stalls, so any time-out will do.
    SetLayerTimeouts(10000, 10000, 200);
    TTestRoute dead = TTestRoute::Text("never");
    dead.stallBeforeHeaders = true;
    server.SetRoute("/dead", dead);
    auto e = Make("/dead");
    e->GetOptionsChanger()->SetULong(names::kWebNumberOfRestarts, 3);
    const TResult r = Run(*e);
    EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpReceive);
    EXPECT_EQ(GetSystemCode(r), 12002u);
    EXPECT_TRUE(e->CanRetry());
    e->GetStatistic(s);
    EXPECT_EQ(s.failureCount, 3);
    EXPECT_EQ(server.GetHits("/dead"), 3u);
}

TEST_F(HttpDownloaderTest, RequestBodyIsSentAgainAfterATimeOut)
{
    SetLayerTimeouts(10000, 10000, kShortReceiveMs);
    TTestRoute flaky = TTestRoute::Text("stored");
    flaky.stallBeforeHeaders = true;
    flaky.faultAttempts = 1;
    server.SetRoute("/upload", flaky);
    auto d = Make("/upload");
    d->GetOptionsChanger()->SetString(names::kHttpVerb, L"POST");
    d->GetOptionsChanger()->SetULong(names::kWebBufferSizeToReadResponse, 16384);
    const std::string body = CTestServer::BodySlice(0, 200000);
    ASSERT_EQ(d->GetRequestBodyStream()->Write(body.data(), static_cast<std::uint32_t>(body.size())), body.size());
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "stored");
    const auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.GetHeader("Content-Length"), "200000");
        EXPECT_EQ(r.body.size(), body.size());
    }
    EXPECT_EQ(requests[1].body, body);
}

TEST_F(HttpDownloaderTest, StallInTheBodyTimesOut)
{
    SetLayerTimeouts(10000, 10000, kShortReceiveMs);
    TTestRoute stall = TTestRoute::Generated(100000, false);
    stall.stallAfterBytes = 5000;
    server.SetRoute("/stall", stall);
    auto d = Make("/stall");
    const TResult r = Run(*d);
    EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpDataAvailable);
    EXPECT_EQ(GetSystemCode(r), 12002u);
}

TEST_F(HttpDownloaderTest, RedirectPolicies)
{
    server.SetRoute("/r1", TTestRoute::Redirect("/r2"));
    server.SetRoute("/r2", TTestRoute::Redirect(server.GetBaseUrl() + "/final", 301));
    server.SetRoute("/final", TTestRoute::Text("landed"));
    for (int i = 0; i < 12; ++i)
        server.SetRoute("/loop" + std::to_string(i), TTestRoute::Redirect("/loop" + std::to_string(i + 1)));
    server.SetRoute("/loop12", TTestRoute::Text("too far"));

    using tarvell::http::redirect::TRedirectPolicy;
    for (TRedirectPolicy policy : {tarvell::http::redirect::kRedirectPolicyDefault,
                                   tarvell::http::redirect::kRedirectPolicyAlways}) {
        auto d = Make("/r1");
        d->SetRedirectPolicy(policy);
        ASSERT_EQ(Run(*d), 0u) << policy;
        EXPECT_EQ(d->GetStatusCode(), 200);
        EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "landed");
    }

    auto n = Make("/r1");
    n->SetRedirectPolicy(tarvell::http::redirect::kRedirectPolicyNever);
    ASSERT_EQ(Run(*n), 0u);
    EXPECT_EQ(n->GetStatusCode(), 302);
    std::wstring location;
    n->GetLocation(location);
    EXPECT_EQ(location, L"/r2");
    EXPECT_EQ(server.GetHits("/r2"), 2u); // only the two followed chains

    // The default follows at most 10.
    auto l = Make("/loop0");
    const TResult r = Run(*l);
    EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpReceive);
    EXPECT_EQ(GetSystemCode(r), 12156u);
}

// Sets http_proxy for one test and puts it back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST_F(HttpDownloaderTest, WithoutProxyTheEnvironmentIsIgnored)
{
    server.SetRoute("/direct", TTestRoute::Text("direct"));
    // A proxy that would refuse every connection.
    ScopedEnv env("http_proxy", "http://127.0.0.1:1");
    auto d = Make("/direct");
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "direct");
    EXPECT_FALSE(server.GetRequests().at(0).proxied);
}

class HttpDownloaderProxyTest : public HttpDownloaderTest {
protected:
    void SetUp() override
    {
        HttpDownloaderTest::SetUp();
        tarvell::test::TTestServerOptions o;
        o.proxy = true;
        o.proxyUser = "agent";
        o.proxyPassword = "s3cret:pw";
        proxy = std::make_unique<CTestServer>(o);
        ASSERT_TRUE(proxy->Start());
        proxy->SetRoute("/via", TTestRoute::Text("through the proxy"));
    }
    void TearDown() override
    {
        proxy->Stop();
        HttpDownloaderTest::TearDown();
    }
    tarvell::web::TNetProxy ProxyRecord(const wchar_t* user, const wchar_t* password) const
    {
        return ProxyRecordOf(*proxy, user, password);
    }
    std::unique_ptr<CTestServer> proxy;
};

TEST_F(HttpDownloaderProxyTest, LoginThroughTheChallenge)
{
    // The origin named in the URL is never reached directly: the proxy
    // serves it.
    auto d = std::make_unique<CHttpDownloader>();
    d->SetUrl(L"http://origin.invalid/via");
    d->SetProxy(ProxyRecord(L"agent", L"s3cret:pw"));
    tarvell::web::TNetProxy back;
    d->GetProxy(back);
    EXPECT_EQ(back.port, proxy->GetPort());
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(d->GetStatusCode(), 200);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "through the proxy");
    const auto requests = proxy->GetRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().proxied);
    EXPECT_TRUE(requests.back().HasHeader("Proxy-Authorization"));
    EXPECT_EQ(server.GetRequestCount(), 0u);
}

TEST_F(HttpDownloaderProxyTest, WrongLoginGets407)
{
    auto d = std::make_unique<CHttpDownloader>();
    d->SetUrl(L"http://origin.invalid/via");
    d->SetProxy(ProxyRecord(L"agent", L"wrong"));
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(d->GetStatusCode(), 407);
}

// A proxy that refuses the tunnel is the user's proxy setting to check: a
// failure that a retry will not mend.
TEST_F(HttpDownloaderProxyTest, RefusedTunnelIsNotRetried)
{
    proxy->SetRoute("origin.invalid:443", TTestRoute::Status(403));
    auto d = std::make_unique<CHttpDownloader>();
    d->SetUrl(L"https://origin.invalid/via");
    d->SetProxy(ProxyRecord(L"agent", L"s3cret:pw"));
    const TResult r = Run(*d);
    EXPECT_EQ(GetSystemCode(r), 12015u) << std::hex << r;
    EXPECT_FALSE(d->CanRetry());
}

// A proxy's answer to CONNECT that is too large comes again on a retry, as
// a server's head would: the failure is final. One cut short may be retried.
TEST_F(HttpDownloaderProxyTest, OversizedTunnelAnswerIsNotRetried)
{
    struct TCase {
        const char* name;
        std::string answer;
        bool canRetry;
    };
    const TCase cases[] = {
        {"a header line of 1 MiB",
         "HTTP/1.1 200 Connection established\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", false},
        {"cut before the head ends", "HTTP/1.1 200 Connection established\r\nX-Cut: a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestRoute raw;
        raw.rawAnswer = c.answer;
        proxy->SetRoute("origin.invalid:443", raw);
        auto d = std::make_unique<CHttpDownloader>();
        d->SetUrl(L"https://origin.invalid/via");
        d->SetProxy(ProxyRecord(L"agent", L"s3cret:pw"));
        const TResult r = Run(*d);
        EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpSend);
        EXPECT_EQ(GetSystemCode(r) == 12152u, !c.canRetry) << GetSystemCode(r);
        EXPECT_EQ(d->CanRetry(), c.canRetry);
    }
}

// The system proxy record holds the login of the first variable set, but
// the proxy is chosen per address: each proxy the environment names gets
// the login written with it, and no other. The http proxy's login never
// reaches the https proxy, nor a SOCKS proxy of all_proxy, where it would
// travel in clear.
TEST_F(HttpDownloaderProxyTest, SystemProxyLoginStaysWithItsVariable)
{
    auto guarded = [](const char* user, const char* password) {
        tarvell::test::TTestServerOptions o;
        o.proxy = true;
        o.proxyUser = user;
        o.proxyPassword = password;
        return std::make_unique<CTestServer>(o);
    };
    auto plainProxy = guarded("alice", "s3cret");
    auto secureProxy = guarded("bob", "pw2");
    tarvell::test::TTestServerOptions socksOptions;
    socksOptions.socks5 = true;
    CTestServer socks(socksOptions);
    ASSERT_TRUE(plainProxy->Start() && secureProxy->Start() && socks.Start());
    plainProxy->SetRoute("/via", TTestRoute::Text("through the proxy"));
    // Tunnels are refused once the login was checked (the SOCKS proxy opens
    // none but to loopback): who was asked with which login is what counts.
    secureProxy->SetRoute("origin.invalid:443", TTestRoute::Status(502));
    const std::string alice = "http://alice:s3cret@" + plainProxy->GetAuthority();

    struct TCase {
        const char* name;
        std::string https;
        std::string all;
        const wchar_t* url;
        CTestServer* via;
        const char* login;  // Proxy-Authorization, or SOCKS "user:password"; empty: none
    };
    const TCase cases[] = {
        {"https proxy without a login", "http://" + secureProxy->GetAuthority(), "", L"https://origin.invalid/via",
         secureProxy.get(), ""},
        {"SOCKS proxy without a login", "", "socks5h://" + socks.GetAuthority(), L"https://origin.invalid/via",
         &socks, ""},
        {"http proxy with its own", "http://" + secureProxy->GetAuthority(), "", L"http://origin.invalid/via",
         plainProxy.get(), "Basic YWxpY2U6czNjcmV0"},
        {"https proxy with its own", "http://bob:pw2@" + secureProxy->GetAuthority(), "",
         L"https://origin.invalid/via", secureProxy.get(), "Basic Ym9iOnB3Mg=="},
        {"SOCKS proxy with its own", "", "socks5h://carol:pw%403@" + socks.GetAuthority(),
         L"https://origin.invalid/via", &socks, "carol:pw@3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv a("http_proxy", alice), b("https_proxy", c.https), d("HTTPS_PROXY", ""), e("all_proxy", c.all),
            f("ALL_PROXY", ""), g("no_proxy", "");
        c.via->ClearRequests();
        // The record as the window takes it from the system settings.
        tarvell::web::TNetProxy p;
        TResult r = 0;
        tarvell::http::GetDefaultProxy(r, p);
        ASSERT_EQ(p.type, 1);
        ASSERT_EQ(p.user, L"alice");
        CHttpDownloader downloader;
        downloader.SetUrl(c.url);
        downloader.SetProxy(p);
        Run(downloader);
        const auto requests = c.via->GetRequests();
        ASSERT_FALSE(requests.empty());
        for (const auto& q : requests) {
            // A login goes only with the last request: the first asks
            // without one while the proxy's scheme is not known yet.
            EXPECT_EQ(q.GetProxyLogin(), &q == &requests.back() ? c.login : "");
        }
    }
    EXPECT_EQ(server.GetRequestCount(), 0u);
}

// A record from the system settings lets the environment choose per
// address: https goes to https_proxy, whatever the record names.
TEST_F(HttpDownloaderProxyTest, SystemProxyIsChosenPerAddress)
{
    tarvell::test::TTestServerOptions o;
    o.proxy = true;
    CTestServer secureProxy(o);
    ASSERT_TRUE(secureProxy.Start());
    secureProxy.SetRoute("origin.invalid:443", TTestRoute::Status(502));
    ScopedEnv a("https_proxy", "http://" + secureProxy.GetAuthority());
    ScopedEnv b("http_proxy", "http://" + proxy->GetAuthority());
    ScopedEnv c("no_proxy", "");
    auto d = std::make_unique<CHttpDownloader>();
    d->SetUrl(L"https://origin.invalid/via");
    tarvell::web::TNetProxy p = ProxyRecord(L"agent", L"s3cret:pw");
    p.type = 1;
    d->SetProxy(p);
    EXPECT_EQ(GetSystemCode(Run(*d)), 12015u);
    ASSERT_EQ(secureProxy.GetRequestCount(), 1u);
    EXPECT_EQ(secureProxy.GetRequests()[0].method, "CONNECT");
    EXPECT_EQ(proxy->GetRequestCount(), 0u);
}

TEST_F(HttpDownloaderProxyTest, SystemProxyKeepsTheBypassList)
{
    // A record from the system settings bypasses the hosts of no_proxy.
    ScopedEnv env("no_proxy", "127.0.0.1");
    server.SetRoute("/direct", TTestRoute::Text("direct"));
    auto d = Make("/direct");
    tarvell::web::TNetProxy p = ProxyRecord(L"agent", L"s3cret:pw");
    p.type = 1;
    d->SetProxy(p);
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "direct");
    EXPECT_EQ(proxy->GetRequestCount(), 0u);

    // A proxy of the user's own is used for every address.
    p.type = 0;
    proxy->SetRoute("/direct", TTestRoute::Text("proxied"));
    d->SetProxy(p);
    ASSERT_EQ(Run(*d), 0u);
    EXPECT_EQ(ReadAll(d->GetResponseBodyStream()), "proxied");
}

// One proxy variable whose value the layer cannot use sends direct only the
// addresses it would have served; the others keep their proxy. The record
// is taken as the window takes it from the system settings, and the
// warning names the unusable variable once, however many requests read it.
TEST_F(HttpDownloaderProxyTest, UnusableProxyVariableLeavesTheOthers)
{
    CTlsOrigin origin;
    ASSERT_TRUE(origin.server);
    CTestServer& secure = *origin.server;
    origin.Trust();
    secure.SetRoute("/s", TTestRoute::Text("secure"));
    server.SetRoute("/p", TTestRoute::Text("plain"));
    tarvell::test::TTestServerOptions o;
    o.proxy = true;
    CTestServer open(o);
    ASSERT_TRUE(open.Start());
    open.SetRoute("/p", TTestRoute::Text("proxied"));
    const std::string openUrl = "http://" + open.GetAuthority();
    // A value new to the process on every run: each is reported once.
    static int run = 0;
    const std::string unusable = "ftp://127.0.0.1:1/" + std::to_string(++run);

    struct TCase {
        const char* name;
        std::string http;
        std::string https;
        const char* unusable;
        bool httpProxied;
        bool httpsProxied;
    };
    const TCase cases[] = {
        {"http_proxy unusable", unusable + "/http", openUrl, "http_proxy", false, true},
        {"https_proxy unusable", openUrl, unusable + "/https", "https_proxy", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv a("http_proxy", c.http), b("https_proxy", c.https), d("HTTPS_PROXY", ""), e("all_proxy", ""),
            f("ALL_PROXY", ""), g("no_proxy", "");
        open.ClearRequests();
        secure.ClearRequests();
        server.ClearRequests();
        ::testing::internal::CaptureStderr();
        for (int round = 0; round < 2; ++round) {
            for (const bool https : {false, true}) {
                tarvell::web::TNetProxy p;
                TResult r = 0;
                tarvell::http::GetDefaultProxy(r, p);
                ASSERT_EQ(p.type, 1);
                CHttpDownloader downloader;
                downloader.SetUrl(https ? L"https://127.0.0.1:" + std::to_wstring(secure.GetPort()) + L"/s"
                                        : Url("/p"));
                downloader.SetProxy(p);
                EXPECT_EQ(Run(downloader), 0u) << https;
                const bool proxied = https ? c.httpsProxied : c.httpProxied;
                EXPECT_EQ(ReadAll(downloader.GetResponseBodyStream()),
                          https ? "secure" : proxied ? "proxied" : "plain");
            }
        }
        const std::string warnings = ::testing::internal::GetCapturedStderr();
        std::size_t named = 0;
        for (std::size_t at = warnings.find(c.unusable); at != std::string::npos;
             at = warnings.find(c.unusable, at + 1))
            ++named;
        EXPECT_EQ(named, 1u) << warnings;
        EXPECT_EQ(warnings.find("ftp://"), std::string::npos);

        std::size_t tunnels = 0, absolute = 0;
        for (const auto& q : open.GetRequests()) {
            tunnels += q.method == "CONNECT" && q.target == secure.GetAuthority();
            absolute += q.proxied && q.method == "GET";
        }
        EXPECT_EQ(tunnels, c.httpsProxied ? 2u : 0u);
        EXPECT_EQ(absolute, c.httpProxied ? 2u : 0u);
        EXPECT_EQ(server.GetRequestCount(), c.httpProxied ? 0u : 2u);
        ASSERT_EQ(secure.GetRequestCount(), 2u);
    }
    layer::ResetSessionDefaults();
}

// The program's own proxy setting hands its login over as typed. One with
// a line end would split the proxy's login header, one with a NUL would be
// cut short, any other control character would stand in the Digest answer
// as it is: the layer refuses them all before anything is sent, and no
// retry can mend that.
TEST_F(HttpDownloaderProxyTest, OwnProxyLoginWithAControlCharacterIsRefused)
{
    struct TCase {
        const char* name;
        std::wstring user;
        std::wstring password;
        std::uint32_t module;
    };
    const TCase cases[] = {
        {"CR LF in the user", L"agent\r\nX-Injected: yes", L"s3cret:pw", tarvell::http::kModHttpProxyUser},
        {"LF in the user", L"agent\n", L"s3cret:pw", tarvell::http::kModHttpProxyUser},
        {"NUL in the password", L"agent", std::wstring(L"s3cret\0pw", 9), tarvell::http::kModHttpProxyPassword},
        {"CR in the password", L"agent", L"s3cret:pw\r", tarvell::http::kModHttpProxyPassword},
        {"VT, ESC, DEL and SOH in the user", L"a\x0bX\x1b\x7f\x01", L"s3cret:pw", tarvell::http::kModHttpProxyUser},
        {"DEL in the password", L"agent", L"s3cret\x7f", tarvell::http::kModHttpProxyPassword},
        {"a tab in the password", L"agent", L"s3\tcret", tarvell::http::kModHttpProxyPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpDownloader d;
        d.SetUrl(L"http://origin.invalid/via");
        tarvell::web::TNetProxy p = ProxyRecord(L"", L"");
        p.user = c.user;
        p.password = c.password;
        d.SetProxy(p);
        const TResult r = Run(d);
        EXPECT_EQ(GetModuleCode(r), c.module);
        EXPECT_EQ(GetSystemCode(r), layer::kErrInvalidParameter);
        EXPECT_FALSE(d.CanRetry());
    }
    EXPECT_EQ(proxy->GetRequestCount(), 0u);
    EXPECT_EQ(server.GetRequestCount(), 0u);
}

TEST_F(HttpDownloaderTest, HttpsWithAThrowawayCertificate)
{
    CTlsOrigin origin;
    ASSERT_TRUE(origin.server);
    CTestServer& secure = *origin.server;
    secure.SetRoute("/s", TTestRoute::Generated(50000, false));

    // Without trusting the certificate the request fails for good.
    {
        CHttpDownloader d;
        d.SetUrl(L"https://127.0.0.1:" + std::to_wstring(secure.GetPort()) + L"/s");
        TResult r = 0;
        d.Download(r);
        EXPECT_EQ(GetSystemCode(r), 12175u);
        EXPECT_FALSE(d.CanRetry());
    }
    origin.Trust();
    {
        CHttpDownloader d;
        // The scheme in capitals is https all the same.
        d.SetUrl(L"HTTPS://127.0.0.1:" + std::to_wstring(secure.GetPort()) + L"/s");
        TResult r = 1;
        d.Download(r);
        EXPECT_EQ(r, 0u);
        const std::string body = ReadAll(d.GetResponseBodyStream());
        EXPECT_EQ(body.size(), 50000u);
        EXPECT_TRUE(CTestServer::CheckBody(0, body.data(), body.size()));
    }
    // From https to http: the default stops at the redirect, "always"
    // follows it.
    server.SetRoute("/plain", TTestRoute::Text("plain"));
    secure.SetRoute("/down", TTestRoute::Redirect(server.GetBaseUrl() + "/plain"));
    for (auto policy :
         {tarvell::http::redirect::kRedirectPolicyDefault, tarvell::http::redirect::kRedirectPolicyAlways}) {
        CHttpDownloader d;
        d.SetUrl(L"https://127.0.0.1:" + std::to_wstring(secure.GetPort()) + L"/down");
        d.SetRedirectPolicy(policy);
        TResult r = 1;
        d.Download(r);
        EXPECT_EQ(r, 0u);
        const bool follows = policy == tarvell::http::redirect::kRedirectPolicyAlways;
        EXPECT_EQ(d.GetStatusCode(), follows ? 200 : 302);
        EXPECT_EQ(server.GetHits("/plain"), follows ? 1u : 0u);
    }
    layer::ResetSessionDefaults();
}

TEST(HttpDownloader, SetUrlTrimsAndCracks)
{
    CHttpDownloader d(77);
    EXPECT_EQ(d.GetId(), 77u);
    d.SetUrl(L"  http://Host.Example:8080/a/b?c=d \t");
    std::wstring text;
    d.GetUrl(text);
    EXPECT_EQ(text, L"http://Host.Example:8080/a/b?c=d");
    d.GetHost(text);
    EXPECT_EQ(text, L"host.example");
    d.GetScheme(text);
    EXPECT_EQ(text, L"http");
    d.GetUrlPath(text);
    EXPECT_EQ(text, L"/a/b?c=d");
    EXPECT_EQ(d.GetPort(), 8080);
    // A URL that cannot be cracked leaves the address empty.
    d.SetUrl(L"ftp://host/x");
    d.GetHost(text);
    EXPECT_EQ(text, L"");
    EXPECT_EQ(d.GetPort(), 0);
    d.GetUrl(text);
    EXPECT_EQ(text, L"ftp://host/x");
}

TEST_F(HttpDownloaderTest, StopWithoutRequestReturnsAtOnce)
{
    CHttpDownloader d;
    TResult r = 1;
    EXPECT_EQ(d.Stop(r), 0u);
    EXPECT_EQ(r, 0u);
    EXPECT_TRUE(d.IsStopped());
    EXPECT_TRUE(d.CanRetry()); // no failure yet
}

// The request runs on its own thread; Stop comes from the test's thread.
struct TRunner {
    explicit TRunner(CHttpDownloader& d) : thread([&d, this] {
        TResult r = 0;
        result = d.Download(r);
        done = true;
    }) {}
    ~TRunner()
    {
        if (thread.joinable())
            thread.join();
    }
    std::atomic<TResult> result{0};
    std::atomic<bool> done{false};
    std::thread thread;
};

TEST_F(HttpDownloaderTest, StopDuringTheHeaders)
{
    TTestRoute stall = TTestRoute::Text("never");
    stall.stallBeforeHeaders = true;
    server.SetRoute("/stall", stall);
    auto d = Make("/stall");
    TRunner runner(*d);
    ASSERT_TRUE(server.WaitForRequestCount(1));
    TResult r = 1;
    EXPECT_EQ(d->Stop(r), 0u);
    EXPECT_FALSE(d->IsBusy()); // Stop waited for the end
    runner.thread.join();
    EXPECT_EQ(GetSystemCode(runner.result), 12017u);
    EXPECT_EQ(GetModuleCode(runner.result), tarvell::http::kModHttpReceive);
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusFailed);
}

TEST_F(HttpDownloaderTest, StopDuringTheBody)
{
    TTestRoute stall = TTestRoute::Generated(1000000, false);
    stall.stallAfterBytes = 30000;
    server.SetRoute("/stall", stall);
    auto d = Make("/stall");
    TRunner runner(*d);
    ASSERT_TRUE(WaitUntil([&] { return d->GetResponseBodyStream()->GetSize() >= 30000; }));
    TResult r = 1;
    d->Stop(r);
    runner.thread.join();
    // Stopped before the body was complete: cancelled, never complete.
    EXPECT_EQ(GetSystemCode(runner.result), 12017u);
    EXPECT_EQ(GetModuleCode(runner.result), tarvell::http::kModHttpDataAvailable);
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusFailed);
    EXPECT_TRUE(d->IsStopped());
    // What was read before the stop stays.
    const std::string body = ReadAll(d->GetResponseBodyStream());
    EXPECT_EQ(body.size(), 30000u);
    EXPECT_TRUE(CTestServer::CheckBody(0, body.data(), body.size()));
}

TEST_F(HttpDownloaderTest, StopDuringTheConnect)
{
    tarvell::test::CHangingPort hanging;
    ASSERT_TRUE(hanging.Start());

    CHttpDownloader d;
    d.SetUrl(L"http://127.0.0.1:" + std::to_wstring(hanging.GetPort()) + L"/x");
    TRunner runner(d);
    ASSERT_TRUE(WaitUntil([&] { return d.IsBusy() || runner.done; }));
    TResult r = 1;
    d.Stop(r);
    runner.thread.join();
    // Wherever the stop landed (before the start, between two steps, or in
    // the blocked connect), the request is cancelled.
    EXPECT_EQ(GetSystemCode(runner.result), 12017u) << std::hex << runner.result;
    EXPECT_EQ(d.GetStatus(), tarvell::web::kDwnldStatusFailed);
    EXPECT_TRUE(d.IsStopped());
}

// A stop that lands between two reads of the body: the high-water callback
// runs on the request's thread right after a read, so the stop is seen at
// the next step, with no call blocked.
TEST_F(HttpDownloaderTest, StopBetweenTwoReadsIsNotACompleteRequest)
{
    server.SetRoute("/big", TTestRoute::Generated(4000000, false));
    auto d = Make("/big");
    d->GetOptionsChanger()->SetULong(names::kWebBufferSizeToReadResponse, 4096);
    d->SetBodyHighWater(1, [&d] {
        TResult r = 0;
        d->Abort(r);
    });
    const TResult result = Run(*d);
    EXPECT_EQ(GetSystemCode(result), 12017u) << std::hex << result;
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusFailed);
    EXPECT_TRUE(d->IsStopped());
    const std::string body = ReadAll(d->GetResponseBodyStream());
    EXPECT_LT(body.size(), 4000000u);
    EXPECT_TRUE(CTestServer::CheckBody(0, body.data(), body.size()));
}

// A Stop from another thread before the request starts is kept: the
// request does not start. One on the request's own thread is the caller's
// own sequence (stop, then start again) and is not.
TEST_F(HttpDownloaderTest, StopBeforeTheStartIsNotErased)
{
    server.SetRoute("/x", TTestRoute::Text("x"));
    auto d = Make("/x");
    TResult r = 1;
    d->Stop(r);
    TResult result = 0;
    std::thread([&] { d->Download(result); }).join();
    EXPECT_EQ(GetSystemCode(result), 12017u) << std::hex << result;
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusFailed);
    EXPECT_TRUE(d->IsStopped());
    EXPECT_EQ(server.GetRequestCount(), 0u);

    // The stop was taken by that request; the next one runs.
    std::thread([&] { d->Download(result); }).join();
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(d->IsStopped());
    EXPECT_EQ(server.GetRequestCount(), 1u);

    d->Stop(r);
    EXPECT_EQ(Run(*d), 0u);
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusCompleted);
    EXPECT_FALSE(d->IsStopped());
    EXPECT_EQ(server.GetRequestCount(), 2u);

    // Abort ends only what runs: on an idle object it keeps nothing back.
    std::thread([&] { d->Abort(r); }).join();
    std::thread([&] { d->Download(result); }).join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(server.GetRequestCount(), 3u);
}

// A reader that drains the pipe only when woken keeps the body held in
// memory near the limit, and still gets the whole body.
TEST_F(HttpDownloaderTest, BodyBufferLimitBoundsWhatIsHeld)
{
    constexpr std::uint64_t kSize = 6000000;
    constexpr std::uint64_t kLimit = 200000;
    constexpr std::uint32_t kBuffer = 16384;
    server.SetRoute("/big", TTestRoute::Generated(kSize, false));
    auto d = Make("/big");
    d->GetOptionsChanger()->SetULong(names::kWebBufferSizeToReadResponse, kBuffer);
    d->SetBodyBufferLimit(kLimit);
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    bool finished = false;
    d->SetBodyHighWater(kLimit, [&] {
        std::lock_guard<std::mutex> g(m);
        ++wakes;
        cv.notify_all();
    });
    TResult result = 1;
    std::thread runner([&] {
        TResult r = 0;
        d->Download(r);
        std::lock_guard<std::mutex> g(m);
        result = r;
        finished = true;
        cv.notify_all();
    });
    std::string body;
    std::uint64_t mostHeld = 0;
    int seen = 0;
    bool done = false;
    auto* pipe = d->GetResponseBodyStream();
    for (;;) {
        {
            // Woken by the high-water mark, or by the end of the request.
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return wakes > seen || finished; });
            seen = wakes;
            done = finished;
        }
        mostHeld = std::max(mostHeld, pipe->GetSize());
        // Drain only half of what is held, so the request waits for room.
        char buffer[65536];
        std::uint64_t take = pipe->GetSize() / 2 + 1;
        std::int32_t n = 0;
        while (take > 0 &&
               pipe->Read(buffer, static_cast<std::uint32_t>(std::min<std::uint64_t>(take, sizeof buffer)), n) &&
               n > 0) {
            body.append(buffer, static_cast<std::size_t>(n));
            take -= std::min<std::uint64_t>(take, static_cast<std::uint64_t>(n));
        }
        if (done && pipe->GetSize() == 0)
            break;
    }
    runner.join();
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(body.size(), kSize);
    EXPECT_TRUE(CTestServer::CheckBody(0, body.data(), body.size()));
    EXPECT_GE(mostHeld, kLimit);
    EXPECT_LT(mostHeld, kLimit + kBuffer);
    EXPECT_GT(wakes, 0);
}

TEST_F(HttpDownloaderTest, StopWhileWaitingForRoomIsCancelled)
{
    server.SetRoute("/big", TTestRoute::Generated(6000000, false));
    auto d = Make("/big");
    d->SetBodyBufferLimit(100000);
    std::promise<void> full;
    bool told = false;
    d->SetBodyHighWater(100000, [&] {
        if (!std::exchange(told, true))
            full.set_value();
    });
    TRunner runner(*d);
    full.get_future().wait();
    TResult r = 1;
    d->Stop(r);
    runner.thread.join();
    EXPECT_EQ(GetSystemCode(runner.result), 12017u) << std::hex << runner.result;
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusFailed);
    EXPECT_TRUE(d->IsStopped());
    EXPECT_LT(d->GetResponseBodyStream()->GetSize(), 100000u + 65535u);
}

// A caller that learns where the body ends only after the request has read
// that far (the answer has no length and its server holds the connection)
// ends the request, complete: the end lands before the request goes back to
// wait for data, or while it waits, and a few rounds take both ways. The
// receive time-out is set far past the wait, so nothing else can end it.
TEST_F(HttpDownloaderTest, EndSetAfterTheBodyArrivedEndsTheRequestComplete)
{
    constexpr std::uint64_t kSize = 30000;
    SetLayerTimeouts(10000, 10000, 600000);
    TTestRoute held = TTestRoute::Generated(kSize, false);
    held.contentLength = false;
    held.stallAfterBody = true;
    server.SetRoute("/held", held);
    // At the last byte, and short of it (the request had read past the end).
    for (const std::uint64_t end : {kSize, kSize / 2}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(testing::Message() << "end " << end << ", round " << round);
            auto d = Make("/held");
            TRunner runner(*d);
            ASSERT_TRUE(WaitUntil([&] { return d->GetResponseBodyStream()->GetSize() >= kSize; }));
            d->EndBodyAt(end);
            const bool ended = WaitUntil([&] { return runner.done.load(); });
            if (!ended) {
                TResult r = 0;
                d->Stop(r); // so that the runner can be joined
            }
            ASSERT_TRUE(ended) << "the request still waits for data";
            runner.thread.join();
            EXPECT_EQ(runner.result, 0u) << std::hex << runner.result;
            EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusCompleted);
            EXPECT_FALSE(d->IsStopped());
            tarvell::web::TDwnldStatistic statistic;
            d->GetStatistic(statistic);
            EXPECT_EQ(statistic.failureCount, 0);
            EXPECT_EQ(statistic.bytesReceived, static_cast<std::int64_t>(kSize));
            const std::string body = ReadAll(d->GetResponseBodyStream());
            ASSERT_EQ(body.size(), kSize);
            EXPECT_TRUE(CTestServer::CheckBody(0, body.data(), body.size()));
        }
    }
}

TEST_F(HttpDownloaderTest, SecondRequestOnABusyObjectIsRefused)
{
    TTestRoute stall = TTestRoute::Generated(100000, false);
    stall.stallAfterBytes = 1000;
    server.SetRoute("/stall", stall);
    auto d = Make("/stall");
    TRunner runner(*d);
    ASSERT_TRUE(WaitUntil([&] { return d->GetResponseBodyStream()->GetSize() >= 1000; }));
    TResult r = 0;
    d->Download(r);
    EXPECT_EQ(GetModuleCode(r), tarvell::http::kModHttpRequestBodyBusy);
    EXPECT_EQ(GetSystemCode(r), 183u);
    // The running request was not disturbed.
    EXPECT_EQ(d->GetResponseBodyStream()->GetSize(), 1000u);
    EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusRunning);
    d->Stop(r);
}

// Start/stop races: stop at whatever point the request has reached, and
// destroy the object right after. 200 rounds take well under a second on
// loopback yet hit every phase of the request many times.
TEST_F(HttpDownloaderTest, StopAndDestroyAtAnyMoment)
{
    server.SetRoute("/race", TTestRoute::Generated(2000000, false));
    for (int i = 0; i < 200; ++i) {
        auto d = Make("/race");
        TRunner runner(*d);
        for (int k = 0; k < i % 7; ++k)
            std::this_thread::yield();
        TResult r = 1;
        d->Stop(r);
        runner.thread.join();
        EXPECT_FALSE(d->IsBusy());
        // Cancelled and stopped, or complete and not stopped: nothing else.
        const TResult result = runner.result;
        if (result != 0) {
            EXPECT_EQ(GetSystemCode(result), 12017u) << std::hex << result;
            EXPECT_TRUE(d->IsStopped());
            EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusFailed);
        } else {
            // Complete before the stop; IsStopped tells only of a stop that
            // came after the end, kept for a next request.
            EXPECT_EQ(d->GetStatus(), tarvell::web::kDwnldStatusCompleted);
            EXPECT_EQ(d->GetResponseBodyStream()->GetSize(), 2000000u);
        }
    }
}

} // namespace
