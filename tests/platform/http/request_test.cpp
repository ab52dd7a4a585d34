// Requests through the layer against the loopback server: what goes out on
// the wire, what comes back through the queries, and how bodies end.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/http/http_test_util.h"
#include "tests/support/hanging_port.h"

namespace tarvell::platform::http::testing {
namespace {

using tarvell::test::CTestServer;
using tarvell::test::TTestRoute;

class HttpRequestTest : public ::testing::Test {
protected:
    // ASSERT_TRUE inside SetUp stops the test before its body runs, so no case ever talks to a
    // port where nothing is listening. Each test gets a freshly started server, so routes and
    // recorded requests never carry over from another test.
    void SetUp() override { ASSERT_TRUE(server_.Start()); }

    // Only the port and object are filled in; verb, headers, readSize, body and callbacks keep the
    // TFetchPlan defaults unless a test sets them itself.
    TFetchPlan Spec(const std::wstring& object)
    {
        TFetchPlan plan;
        plan.port = server_.GetPort();
        plan.object = object;
        return plan;
    }

    CTestServer server_;
};

// A request to the loopback server, sent and its answer received; its
// handles are closed with it.
struct TAnsweredRequest {
    // The members are initialised in declaration order: session, then connection, then request.
    // Each one is built from the one before it, so the field order below must not change. Because
    // of the && chain, a null request skips sending, and a failed send skips receiving; in both
    // cases answered stays false.
    TAnsweredRequest(std::uint16_t port, const wchar_t* verb, const wchar_t* object)
        : session(Open(L"t", kAccessTypeNoProxy)), connection(Connect(session, L"127.0.0.1", port)),
          request(OpenRequest(connection, verb, object))
    {
        answered = request != nullptr && SendRequest(request) && ReceiveResponse(request);
    }
    // Handles are closed innermost first: the request, then its connection, then the session it
    // came from.
    ~TAnsweredRequest()
    {
        CloseHandle(request);
        CloseHandle(connection);
        CloseHandle(session);
    }
    // Copying is deleted so that each handle is closed exactly once, by the one object that opened
    // it.
    TAnsweredRequest(const TAnsweredRequest&) = delete;
    TAnsweredRequest& operator=(const TAnsweredRequest&) = delete;

    HINTERNET session;
    HINTERNET connection;
    HINTERNET request;
    bool answered = false;
};

// Bodies of every framing arrive whole, byte for byte.
TEST_F(HttpRequestTest, BodiesOfEveryFramingArriveWhole)
{
    struct TCase {
        const char* name;
        std::uint64_t size;
        bool contentLength;
        bool chunked;
        std::uint32_t readSize;
    };
    // Worked sizes: 5u << 20 is 5,242,880 bytes. A read size of 1 over 3000 bytes takes 3000
    // reads. The no-length case sets contentLength false, so the body ends only when the server
    // closes the connection.
    const TCase cases[] = {
        {"empty", 0, true, false, 65535},
        {"small", 10, true, false, 65535},
        {"larger than the layer holds", 5u << 20, true, false, 65535},
        {"read one byte at a time", 3000, true, false, 1},
        {"no length, ends at close", 300000, false, false, 4096},
        {"chunked", 300000, true, true, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is recreated for each case and registered under the same path, so each fetch is
        // served with that case's framing.
        TTestRoute route = TTestRoute::Generated(c.size, false);
        route.contentLength = c.contentLength;
        route.chunked = c.chunked;
        // For the chunked case, 300000 bytes at 1000 per chunk gives 300 chunks, so the layer must
        // join many chunk boundaries.
        route.chunkSize = 1000;
        server_.SetRoute("/body", route);
        TFetchPlan plan = Spec(L"/body");
        plan.readSize = c.readSize;
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, "");
        EXPECT_EQ(r.status, 200u);
        ASSERT_EQ(r.body.size(), c.size);
        // CheckBody compares the received bytes with the generated pattern starting at offset 0. A
        // body of the right length but with shifted or repeated bytes still fails.
        EXPECT_TRUE(CTestServer::CheckBody(0, r.body.data(), r.body.size()));
    }
}

// What the program sends is what it asked for: HTTP/1.1, its own agent, no
// compression, no Accept or Expect of curl's, headers in the order added.
TEST_F(HttpRequestTest, SendsOnlyWhatItWasGiven)
{
    server_.SetRoute("/h", TTestRoute::Text("x"));
    TFetchPlan plan = Spec(L"/h");
    plan.agent = L"Mozilla/5.0 (test)";
    // The three headers are given as one CRLF-separated block, and Range sits in the middle so
    // that its position is checked as well.
    plan.headers = L"X-First: 1\r\nRange: bytes=0-\r\nX-Last: z\r\n";
    ASSERT_EQ(Fetch(plan).failedStep, "");
    const auto reqs = server_.GetRequests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& q = reqs[0];
    EXPECT_EQ(q.method, "GET");
    EXPECT_EQ(q.version, "HTTP/1.1");
    EXPECT_EQ(q.GetHeader("User-Agent"), "Mozilla/5.0 (test)");
    EXPECT_FALSE(q.HasHeader("Accept-Encoding"));
    EXPECT_FALSE(q.HasHeader("Accept"));
    EXPECT_FALSE(q.HasHeader("Expect"));
    std::vector<std::string> names;
    for (const auto& h : q.headers)
        names.push_back(h.first);
    // The layer's own headers come first, so only the last three names are compared. This relies
    // on the request carrying at least the three added headers.
    const std::vector<std::string> tail(names.end() - 3, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"X-First", "Range", "X-Last"}));
}

// Add, replace, remove and the refusals, as the request list ends up sent.
TEST_F(HttpRequestTest, HeaderModifiers)
{
    server_.SetRoute("/h", TTestRoute::Text("x"));
    TFetchPlan plan = Spec(L"/h");
    std::vector<std::uint32_t> errors;
    // Each call's outcome is pushed as 0 or as the last error, in call order. The errors vector
    // then lines up one for one with the expected list below: 15 add calls plus 2 single-header
    // calls gives 17 entries.
    plan.onRequest = [&](HINTERNET req) {
        auto add = [&](const wchar_t* text, std::uint32_t mod) {
            errors.push_back(AddRequestHeaders(req, text, mod) ? 0 : GetLastError());
        };
        add(L"Cookie: a=1", kAddHeaderAdd | kAddHeaderReplace);
        add(L"Cookie: b=2", kAddHeaderAdd | kAddHeaderReplace);        // replaces: one Cookie header
        add(L"X-Twice: 1", 0);
        add(L"X-Twice: 2", kAddHeaderAdd);                               // plain add: a second line
        add(L"X-Once: 1", kAddHeaderAddIfNew);
        add(L"X-Once: 2", kAddHeaderAddIfNew);                           // 12155
        add(L"X-Missing: 1", kAddHeaderReplace);                         // 12150
        add(L"X-Gone: 1", kAddHeaderAdd);
        add(L"X-Gone:", kAddHeaderReplace);                              // removed
        add(L"X-List: a", kAddHeaderCoalesceWithComma);
        add(L"X-List: b", kAddHeaderCoalesceWithComma);
        add(L"User-Agent:", kAddHeaderReplace);                          // the session's agent goes too
        add(L"X-Bad: a\nInjected: b", kAddHeaderAdd);                    // 12153, nothing added
        add(L"Bad Name: a", kAddHeaderAdd);                              // 12153
        add(L"NoColon", kAddHeaderAdd);                                  // 12153
        // The name/value form also refuses a CR LF in the value. The next call's padded value is
        // accepted and arrives trimmed to "v".
        errors.push_back(AddRequestHeader(req, L"X-Single", L"v\r\nInjected: 1", kAddHeaderAdd) ? 0 : GetLastError());
        errors.push_back(AddRequestHeader(req, L"X-Single", L"  v  ", kAddHeaderAdd) ? 0 : GetLastError());
    };
    ASSERT_EQ(Fetch(plan).failedStep, "");
    EXPECT_EQ(errors, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, kErrHeaderAlreadyExists, kErrHeaderNotFound, 0, 0, 0,
                                                  0, 0, kErrInvalidHeader, kErrInvalidHeader, kErrInvalidHeader,
                                                  kErrInvalidHeader, 0}));
    // at(0) throws if no request was recorded, instead of reading past an empty vector.
    const auto q = server_.GetRequests().at(0);
    EXPECT_EQ(q.CountHeader("Cookie"), 1u);
    EXPECT_EQ(q.GetHeader("Cookie"), "b=2");
    EXPECT_EQ(q.CountHeader("X-Twice"), 2u);
    EXPECT_EQ(q.GetHeader("X-Once"), "1");
    EXPECT_FALSE(q.HasHeader("X-Missing"));
    EXPECT_FALSE(q.HasHeader("X-Gone"));
    // Coalescing joins the two values onto one line, with a comma and a space between them.
    EXPECT_EQ(q.GetHeader("X-List"), "a, b");
    EXPECT_FALSE(q.HasHeader("User-Agent"));
    EXPECT_FALSE(q.HasHeader("Injected"));
    EXPECT_FALSE(q.HasHeader("X-Bad"));
    // Only the second X-Single reached the wire, because the first was refused. Its surrounding
    // blanks were trimmed.
    EXPECT_EQ(q.GetHeader("X-Single"), "v");
}

// A header-only request is a GET whose body is never read; closing it with
// the body still coming is clean.
TEST_F(HttpRequestTest, HeaderOnlyRequestIsAGetClosedAfterTheHeaders)
{
    // 64u << 20 is 67,108,864 bytes, the same number the Content-Length check below looks for. The
    // head states the full size even though none of the body is read.
    server_.SetRoute("/big", TTestRoute::Generated(64u << 20));
    TFetchPlan plan = Spec(L"/big");
    plan.headersOnly = true;
    const TFetchResult r = Fetch(plan);
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(r.rawHeaders.find(L"Content-Length: 67108864\r\n"), std::wstring::npos);
    ASSERT_EQ(server_.GetRequestCount(), 1u);
    // Header-only fetching still sends GET, not HEAD, so the server starts a body that the client
    // then abandons.
    EXPECT_EQ(server_.GetRequests()[0].method, "GET");
}

// The queries: numbers, texts, every Set-Cookie by index, "not found" and
// "buffer too small" with the size needed.
TEST_F(HttpRequestTest, QueriesOfTheResponseHeaders)
{
    TTestRoute route = TTestRoute::Text("hello", "text/html; charset=utf-8");
    route.headers.emplace_back("Set-Cookie", "a=1; Path=/");
    route.headers.emplace_back("Set-Cookie", "b=2; HttpOnly");
    route.headers.emplace_back("Content-Encoding", "identity");
    server_.SetRoute("/q", route);

    // The handles are opened by hand instead of through Fetch, so that a query can be tried before
    // anything is sent.
    HINTERNET s = Open(L"t", kAccessTypeNoProxy);
    HINTERNET c = Connect(s, L"127.0.0.1", server_.GetPort());
    HINTERNET q = OpenRequest(c, L"GET", L"/q");
    ASSERT_TRUE(q);
    // len is in/out, in bytes. sizeof status is 4, and every later query resets len before it is
    // used.
    std::uint32_t status = 0, len = sizeof status;
    EXPECT_FALSE(QueryHeaders(q, kQueryStatusCode | kQueryFlagNumber, nullptr, &status, &len, nullptr));
    EXPECT_EQ(GetLastError(), kErrIncorrectHandleState);
    ASSERT_TRUE(SendRequest(q));
    ASSERT_TRUE(ReceiveResponse(q));

    // With 2 bytes offered for a 4-byte number, the query fails and writes back the 4 it needs,
    // without touching status.
    len = 2;
    EXPECT_FALSE(QueryHeaders(q, kQueryStatusCode | kQueryFlagNumber, nullptr, &status, &len, nullptr));
    EXPECT_EQ(GetLastError(), kErrInsufficientBuffer);
    EXPECT_EQ(len, 4u);
    len = sizeof status;
    ASSERT_TRUE(QueryHeaders(q, kQueryStatusCode | kQueryFlagNumber, nullptr, &status, &len, nullptr));
    EXPECT_EQ(status, 200u);
    len = sizeof status;
    // The same numeric query on Content-Length gives 5, the length of "hello".
    ASSERT_TRUE(QueryHeaders(q, kQueryContentLength | kQueryFlagNumber, nullptr, &status, &len, nullptr));
    EXPECT_EQ(status, 5u);

    // Four wide characters cannot hold "text/html; charset=utf-8". That text is 24 characters plus
    // a terminator, so the size needed is 25 times sizeof(wchar_t).
    wchar_t small[4];
    len = sizeof small;
    EXPECT_FALSE(QueryHeaders(q, kQueryContentType, nullptr, small, &len, nullptr));
    EXPECT_EQ(GetLastError(), kErrInsufficientBuffer);
    EXPECT_EQ(len, (std::wcslen(L"text/html; charset=utf-8") + 1) * sizeof(wchar_t));
    EXPECT_EQ(QueryText(q, kQueryContentType), L"text/html; charset=utf-8");
    EXPECT_EQ(QueryText(q, kQueryContentEncoding), L"identity");
    EXPECT_EQ(QueryText(q, kQueryStatusText), L"OK");

    std::uint32_t error = 0;
    // A header that is absent yields an empty string, with the error reported through the out
    // parameter, not a failed call.
    EXPECT_EQ(QueryText(q, kQueryLocation, nullptr, &error), L"");
    EXPECT_EQ(error, kErrHeaderNotFound);

    std::vector<std::wstring> cookies;
    std::uint32_t index = 0;
    // The index moves forward by one on each hit. After the two cookies the third lookup fails,
    // leaving index at 2, the count of Set-Cookie lines.
    for (;;) {
        std::wstring v = QueryText(q, kQuerySetCookie, &index, &error);
        if (error)
            break;
        cookies.push_back(v);
    }
    EXPECT_EQ(error, kErrHeaderNotFound);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(cookies, (std::vector<std::wstring>{L"a=1; Path=/", L"b=2; HttpOnly"}));

    // The raw head starts with the status line and ends with the empty line, so it ends in two CR
    // LF pairs.
    const std::wstring raw = QueryText(q, kQueryRawHeadersCrlf);
    EXPECT_EQ(raw.rfind(L"HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(raw.find(L"\r\nSet-Cookie: b=2; HttpOnly\r\n"), std::wstring::npos);
    EXPECT_EQ(raw.substr(raw.size() - 4), L"\r\n\r\n");

    // The custom query matches the name in any letter case. Index 1 picks the second occurrence.
    wchar_t name[] = L"set-cookie";
    wchar_t buf[64];
    len = sizeof buf;
    index = 1;
    ASSERT_TRUE(QueryHeaders(q, kQueryCustom, name, buf, &len, &index));
    // After success, len counts bytes without the terminator. "b=2; HttpOnly" has 13 characters,
    // so len is 13 times sizeof(wchar_t).
    EXPECT_EQ(std::wstring(buf, len / sizeof(wchar_t)), L"b=2; HttpOnly");

    // Each close of a still-open handle reports success, innermost handle first.
    EXPECT_TRUE(CloseHandle(q));
    EXPECT_TRUE(CloseHandle(c));
    EXPECT_TRUE(CloseHandle(s));
}

// An occurrence asked for by index is the same whatever was asked before it:
// in turn, backwards, skipping, under another letter case, with other names
// between.
TEST_F(HttpRequestTest, IndexedQueriesInAnyOrder)
{
    TTestRoute route = TTestRoute::Text("x");
    // Cookie names differ in case, and other headers sit between them. The layer must count
    // occurrences by name without regard to case, and must skip names that differ.
    route.headers = {{"Set-Cookie", "a"}, {"X-Other", "1"}, {"set-cookie", "b"},
                     {"Location", "/l"}, {"SET-COOKIE", "c"}, {"X-Other", "2"}};
    server_.SetRoute("/i", route);
    // The object opens, sends and receives, then closes every handle when the test ends.
    const TAnsweredRequest answered(server_.GetPort(), L"GET", L"/i");
    ASSERT_TRUE(answered.answered) << GetLastError();
    HINTERNET q = answered.request;

    const std::wstring cookies[] = {L"a", L"b", L"c"};
    // The cookie at index `at` by the level or by name; "-" when missing.
    const auto cookie = [&](std::uint32_t at, const wchar_t* name = nullptr) {
        // index is a copy, so `at` stays available to check how far the index moved. With no name
        // the Set-Cookie level is used; with a name the custom query is used.
        std::uint32_t index = at;
        std::uint32_t error = 0;
        std::wstring v;
        if (name == nullptr) {
            v = QueryText(q, kQuerySetCookie, &index, &error);
        } else {
            wchar_t buf[64];
            std::uint32_t len = sizeof buf;
            std::wstring custom = name;
            if (QueryHeaders(q, kQueryCustom, custom.c_str(), buf, &len, &index))
                v.assign(buf, len / sizeof(wchar_t));
            else
                error = GetLastError();
        }
        // On a miss, both the error and the unchanged index are checked, so a failed lookup cannot
        // leave the counter moved.
        if (error != 0) {
            EXPECT_EQ(error, kErrHeaderNotFound);
            EXPECT_EQ(index, at) << "the index moves only on success";
            return std::wstring(L"-");
        }
        EXPECT_EQ(index, at + 1);
        return v;
    };
    // The order goes forward, backward, skips ahead and repeats. It asks for index 3 twice, one
    // past the last cookie, which must give "-" each time.
    const std::uint32_t order[] = {0, 1, 2, 3, 2, 1, 0, 2, 0, 1, 1, 3, 0};
    for (std::uint32_t at : order) {
        SCOPED_TRACE(at);
        const std::wstring want = at < 3 ? cookies[at] : L"-";
        EXPECT_EQ(cookie(at), want);
        EXPECT_EQ(cookie(at, L"sEt-CoOkIe"), want);
        // A Location lookup with its own fresh index runs between cookie lookups. A cursor shared
        // across names would make the next cookie lookup wrong.
        std::uint32_t first = 0;
        EXPECT_EQ(QueryText(q, kQueryLocation, &first), L"/l");
    }
    // Index 1 of X-Other is its second line, "2", even though Set-Cookie lines come between the
    // two.
    std::uint32_t index = 1;
    wchar_t name[] = L"X-Other";
    wchar_t buf[16];
    std::uint32_t len = sizeof buf;
    ASSERT_TRUE(QueryHeaders(q, kQueryCustom, name, buf, &len, &index));
    EXPECT_EQ(std::wstring(buf, len / sizeof(wchar_t)), L"2");
}

// A body read to its end, and past it, gives its bytes and then nothing,
// also where there never was a byte to hold.
TEST_F(HttpRequestTest, ReadingAtTheEndOfABodyGivesNothing)
{
    const struct {
        const char* name;
        const wchar_t* verb;
        std::string body; // served
        std::string read; // expected
    } cases[] = {
        {"HEAD", L"HEAD", "hello", ""},
        {"empty body", L"GET", "", ""},
        {"body", L"GET", "hello", "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetRoute("/end", TTestRoute::Text(c.body));
        const TAnsweredRequest answered(server_.GetPort(), c.verb, L"/end");
        ASSERT_TRUE(answered.answered) << GetLastError();
        HINTERNET q = answered.request;
        std::string body;
        char buf[64];
        std::uint32_t got = 0;
        // Reading stops at the first call that returns zero bytes, which marks the end of the
        // body.
        do {
            ASSERT_TRUE(ReadData(q, buf, sizeof buf, &got)) << GetLastError();
            body.append(buf, got);
        } while (got > 0);
        EXPECT_EQ(body, c.read);
        // got and available are preset to nonzero, so a call that leaves them unwritten cannot
        // pass as returning zero.
        got = 1;
        EXPECT_TRUE(ReadData(q, buf, sizeof buf, &got));
        EXPECT_EQ(got, 0u);
        std::uint32_t available = 1;
        EXPECT_TRUE(QueryDataAvailable(q, &available));
        EXPECT_EQ(available, 0u);
    }
}

// A body that stops short of its length is a failure, never a clean end.
TEST_F(HttpRequestTest, BodyEndingEarlyIsAConnectionError)
{
    struct TCase {
        const char* name;
        TTestRoute route;
    };
    // Worked cases: the first declares 5000 bytes but sends 1000. The second drops the connection
    // after 100000 of 500000 bytes. The third does the same with a reset. The fourth cuts a
    // chunked body at 100000 bytes.
    TTestRoute lying = TTestRoute::Generated(1000, false);
    lying.declaredLength = 5000;
    TTestRoute dropped = TTestRoute::Generated(500000, false);
    dropped.dropAfterBytes = 100000;
    TTestRoute reset = dropped;
    reset.resetOnDrop = true;
    TTestRoute cutChunked = TTestRoute::Generated(500000, false);
    cutChunked.chunked = true;
    cutChunked.dropAfterBytes = 100000;
    const TCase cases[] = {{"lying length", lying},
                           {"dropped", dropped},
                           {"reset", reset},
                           {"chunked cut", cutChunked}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetRoute("/short", c.route);
        const TFetchResult r = Fetch(Spec(L"/short"));
        // The cut can surface while asking how much is available or while reading, so either step
        // is accepted, but the error must be the connection error.
        EXPECT_TRUE(r.failedStep == "available" || r.failedStep == "read") << r.failedStep;
        EXPECT_EQ(r.error, kErrConnectionError);
        // Bytes that did arrive before the cut still match the pattern from offset 0, so nothing
        // is padded or invented.
        EXPECT_TRUE(CTestServer::CheckBody(0, r.body.data(), r.body.size()));
    }
}

// Each step refuses what it cannot do with its own number.
TEST_F(HttpRequestTest, StepFailureNumbers)
{
    // An access type the layer does not accept, an empty named proxy, and a proxy carrying a user
    // part are each refused as invalid parameters.
    EXPECT_EQ(Open(L"a", 2), nullptr);
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    EXPECT_EQ(Open(L"a", kAccessTypeNamedProxy, L""), nullptr);
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    EXPECT_EQ(Open(L"a", kAccessTypeNamedProxy, L"user@host:80"), nullptr);
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);

    HINTERNET s = Open(L"a", kAccessTypeNoProxy);
    ASSERT_TRUE(s);
    EXPECT_EQ(Connect(nullptr, L"127.0.0.1", 80), nullptr);
    EXPECT_EQ(GetLastError(), kErrInvalidHandle);
    EXPECT_EQ(Connect(s, L"", 80), nullptr);
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    // A host holding '@', '/', a blank, '?' or '#' is refused as a bad URL, so the host text
    // cannot add a user, path, query or fragment to the address.
    for (const wchar_t* bad : {L"evil.com@127.0.0.1", L"a/b", L"a b", L"a?b", L"a#b"}) {
        EXPECT_EQ(Connect(s, bad, 80), nullptr) << Narrow(bad);
        EXPECT_EQ(GetLastError(), kErrInvalidUrl);
    }
    HINTERNET c = Connect(s, L"127.0.0.1", server_.GetPort());
    ASSERT_TRUE(c);
    // OpenRequest requires a connection handle; passing the session gives the handle-type error.
    EXPECT_EQ(OpenRequest(s, L"GET", L"/"), nullptr);
    EXPECT_EQ(GetLastError(), kErrIncorrectHandleType);
    EXPECT_EQ(OpenRequest(c, L"GE T", L"/"), nullptr);
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    EXPECT_EQ(OpenRequest(c, L"GET", L"/", L"HTTP/2"), nullptr);
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);

    HINTERNET q = OpenRequest(c, L"GET", L"/");
    ASSERT_TRUE(q);
    std::uint32_t n = 0;
    char b[4];
    // Before SendRequest, receiving, asking what is available, reading and asking for auth schemes
    // all fail with the handle-state error.
    EXPECT_FALSE(ReceiveResponse(q));
    EXPECT_EQ(GetLastError(), kErrIncorrectHandleState);
    EXPECT_FALSE(QueryDataAvailable(q, &n));
    EXPECT_EQ(GetLastError(), kErrIncorrectHandleState);
    EXPECT_FALSE(ReadData(q, b, sizeof b, &n));
    EXPECT_EQ(GetLastError(), kErrIncorrectHandleState);
    // An option number the layer does not know gives invalid option. A known option with an
    // unaccepted value gives invalid parameter instead.
    EXPECT_FALSE(SetOption(q, 999, 1u));
    EXPECT_EQ(GetLastError(), kErrInvalidOption);
    EXPECT_FALSE(SetOption(q, kOptionRedirectPolicy, 7u));
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    // The proxy user name cannot be set on a session handle.
    EXPECT_FALSE(SetOption(s, kOptionProxyUsername, L"u"));
    EXPECT_EQ(GetLastError(), kErrIncorrectHandleType);
    std::uint32_t a1, a2, a3;
    EXPECT_FALSE(QueryAuthSchemes(q, &a1, &a2, &a3));
    EXPECT_EQ(GetLastError(), kErrIncorrectHandleState);

    EXPECT_TRUE(CloseHandle(q));
    // A second close of the same handle fails, and the closed handle is refused by SendRequest as
    // invalid.
    EXPECT_FALSE(CloseHandle(q));
    EXPECT_EQ(GetLastError(), kErrInvalidHandle);
    EXPECT_FALSE(SendRequest(q));
    EXPECT_EQ(GetLastError(), kErrInvalidHandle);
    CloseHandle(c);
    CloseHandle(s);
}

// Connection-level failures come out of SendRequest or ReceiveResponse with
// the numbers the engine sorts into fatal and retryable.
TEST_F(HttpRequestTest, ConnectionFailuresBySteps)
{
    // These routes give a non-HTTP answer, a close with no answer, a reset with no answer, and a
    // head of 400 headers of 1000 'f' characters each, about 400 KB.
    TTestRoute garbage;
    garbage.rawAnswer = "this is not HTTP\r\n\r\n";
    server_.SetRoute("/garbage", garbage);
    TTestRoute nothing;
    nothing.rawAnswer = "";
    server_.SetRoute("/nothing", nothing);
    TTestRoute reset;
    reset.rawAnswer = "";
    reset.resetOnDrop = true;
    server_.SetRoute("/reset", reset);
    TTestRoute hugeHead = TTestRoute::Text("x");
    for (int i = 0; i < 400; ++i)
        hugeHead.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
    server_.SetRoute("/huge-head", hugeHead);

    struct TCase {
        const char* name;
        std::uint16_t port;
        const wchar_t* object;
        const char* step;
        std::uint32_t error;
    };
    // The refused case fails at the send step, because the connection is made while sending. Every
    // other case connects and fails only when reading the answer.
    const TCase cases[] = {
        {"refused", tarvell::test::GetClosedPort(), L"/", "send", kErrCannotConnect},
        {"not HTTP", server_.GetPort(), L"/garbage", "receive", kErrInvalidServerResponse},
        {"closed without an answer", server_.GetPort(), L"/nothing", "receive", kErrInvalidServerResponse},
        {"reset without an answer", server_.GetPort(), L"/reset", "receive", kErrConnectionError},
        {"endless head", server_.GetPort(), L"/huge-head", "receive", kErrInvalidServerResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFetchPlan plan = Spec(c.object);
        plan.port = c.port;
        const TFetchResult r = Fetch(plan);
        EXPECT_EQ(r.failedStep, c.step);
        EXPECT_EQ(r.error, c.error);
    }
    // A failed answer is not asked for twice behind the caller's back.
    EXPECT_EQ(server_.GetHits("/garbage"), 1u);
    EXPECT_EQ(server_.GetHits("/nothing"), 1u);
}

// The object is sent as a valid request target, whatever it holds.
TEST_F(HttpRequestTest, ObjectIsEncodedNotInjected)
{
    // The route is registered under the encoded form of the object. A blank becomes %20, CR
    // becomes %0D and LF becomes %0A, while the colon stays as written.
    server_.SetRoute("/a%20b%0D%0AX:%201", TTestRoute::Text("ok"));
    const TFetchResult r = Fetch(Spec(L"/a b\r\nX: 1"));
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.status, 200u);
    const auto q = server_.GetRequests().at(0);
    EXPECT_EQ(q.target, "/a%20b%0D%0AX:%201");
    // No X header arrives, because the CR LF inside the object never split the request line.
    EXPECT_FALSE(q.HasHeader("X"));
}

// A request body given through SendRequest's total and WriteData arrives.
TEST_F(HttpRequestTest, RequestBodyIsUploaded)
{
    server_.SetRoute("/post", TTestRoute::Text("done"));
    TFetchPlan plan = Spec(L"/post");
    plan.verb = L"POST";
    // 3u << 20 is 3,145,728 bytes of the generated pattern, taken from offset 0.
    plan.body = CTestServer::BodySlice(0, 3u << 20);
    plan.headers = L"Content-Type: application/octet-stream";
    const TFetchResult r = Fetch(plan);
    EXPECT_EQ(r.failedStep, "");
    EXPECT_EQ(r.body, "done");
    const auto q = server_.GetRequests().at(0);
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.body.size(), plan.body.size());
    // EXPECT_TRUE on == checks every byte but keeps a failure from printing both 3 MB strings.
    EXPECT_TRUE(q.body == plan.body);
}

// Sending again on the same request starts it over.
TEST_F(HttpRequestTest, SendingAgainStartsOver)
{
    // One request handle is sent three times. Each send must reach the server again and each
    // answer must read from its start, for three hits in all.
    server_.SetRoute("/again", TTestRoute::Text("body"));
    HINTERNET s = Open(L"t", kAccessTypeNoProxy);
    HINTERNET c = Connect(s, L"127.0.0.1", server_.GetPort());
    HINTERNET q = OpenRequest(c, L"GET", L"/again");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SendRequest(q));
        ASSERT_TRUE(ReceiveResponse(q));
        char buf[16];
        std::uint32_t got = 0;
        ASSERT_TRUE(ReadData(q, buf, sizeof buf, &got));
        EXPECT_EQ(std::string(buf, got), "body");
    }
    EXPECT_EQ(server_.GetHits("/again"), 3u);
    CloseHandle(q);
    CloseHandle(c);
    CloseHandle(s);
}

} // namespace
} // namespace tarvell::platform::http::testing

namespace tarvell::platform::http::testing {
namespace {

// A head the layer cannot trust is an invalid answer (12152) and refused
// for good: one over curl's line limit, and one whose body length cannot be
// told, whether curl or the layer finds it out. Equal repeated lengths are
// fine.
TEST_F(HttpRequestTest, BrokenHeadsAreInvalidAnswers)
{
    // Each invalid case must fail at receive with the invalid-answer error and set headRefused.
    // Each valid one must deliver the two-byte body.
    struct TCase {
        const char* name;
        std::string head;
        bool valid;
    };
    const TCase cases[] = {
        {"header line over the limit", "X-Big: " + std::string(150000, 'a') + "\r\nContent-Length: 2\r\n", false},
        {"two lengths", "Content-Length: 2\r\nContent-Length: 3\r\n", false},
        {"two lengths in one", "Content-Length: 2, 3\r\n", false},
        {"length over 63 bits", "Content-Length: 9223372036854775808\r\n", false},
        {"length far over 63 bits", "Content-Length: 99999999999999999999999\r\n", false},
        {"negative length", "Content-Length: -2\r\n", false},
        {"length -1", "Content-Length: -1\r\n", false},
        {"length not a number", "Content-Length: abc\r\n", false},
        {"empty length", "Content-Length:\r\n", false},
        {"length with a plus sign", "Content-Length: +2\r\n", false},
        {"the same length twice", "Content-Length: 2\r\nContent-Length: 2\r\n", true},
        // Framing that curl, which frames the body, reads otherwise: it takes
        // neither a name with white space before its colon nor a folded line.
        {"a blank before the length's colon", "Content-Length : 2\r\n", false},
        {"a tab before the length's colon", "Content-Length\t: 2\r\n", false},
        {"a form feed before the length's colon", "content-length\f: 2\r\n", false},
        {"a no-break space before the length's colon", "Content-Length\xC2\xA0: 2\r\n", false},
        {"a vertical tab before the length's name", "\vContent-Length: 2\r\n", false},
        {"a blank before the coding's colon", "Transfer-Encoding : chunked\r\n", false},
        {"a folded length", "Content-Length:\r\n 2\r\n", false},
        {"a folded coding", "Transfer-Encoding:\r\n chunked\r\n", false},
        {"a coding continued", "Transfer-Encoding: identity\r\n\t, chunked\r\n", false},
        {"a length on a folded first line", " Content-Length: 2\r\n", false},
        // curl ends the head there, and takes the rest for the body.
        {"a line that begins with CR", "X-A: 1\r\n\rContent-Length: 2\r\n", false},
        {"a CR before the head's last line end", "Content-Length: 2\r\n\r", false},
        // Other names keep their reading, and a fold that adds nothing is no fold.
        {"a blank before another colon", "X-A : 1\r\nContent-Length: 2\r\n", true},
        // A fold is part of the header it continues, whatever its text.
        {"a length in another header's fold", "X-A: 1\r\n Content-Length: 3\r\n", true},
        {"a coding in another header's fold", "X-Note: see\r\n Transfer-Encoding: rules apply\r\n", true},
        {"another header folded", "X-A: 1\r\n 2\r\nContent-Length: 2\r\n", true},
        {"a blank line folded into the length", "Content-Length: 2\r\n \r\n", true},
        {"a longer name", "Content-Length-X : 9\r\nContent-Length: 2\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestRoute raw;
        // Every head is wrapped the same way: a status line, the case's header lines, an empty
        // line, and "ok". A declared length of 2 matches the two body bytes.
        raw.rawAnswer = "HTTP/1.1 200 OK\r\n" + c.head + "\r\nok";
        server_.SetRoute("/head", raw);
        const TFetchResult r = Fetch(Spec(L"/head"));
        if (c.valid) {
            EXPECT_EQ(r.failedStep, "");
            EXPECT_EQ(r.body, "ok");
            // No line of the raw head is a fold a reader could take apart.
            EXPECT_EQ(r.rawHeaders.find(L"\n "), std::wstring::npos);
        } else {
            EXPECT_EQ(r.failedStep, "receive");
            EXPECT_EQ(r.error, kErrInvalidServerResponse);
            EXPECT_TRUE(r.headRefused);
            EXPECT_EQ(r.body, "");
        }
    }
}

// curl knows a status line by "HTTP/" in any letters: so does the layer,
// which reads the code as written. An interim answer's line that curl knows
// only that way is to curl a final 200, and the head after it its body: an
// answer read otherwise, refused.
TEST_F(HttpRequestTest, StatusLineInAnyLetters)
{
    // In the expected status, 0 means the answer must be refused at receive.
    struct TCase {
        const char* answer;
        std::uint32_t status; // 0: refused
    };
    // In the third answer an upper-case interim line is followed by a lower-case final line,
    // giving 200. In the fourth, the interim line is lower-case, so the answer is refused.
    const TCase cases[] = {
        {"http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200},
        {"Http/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nok", 404},
        {"HTTP/1.1 100 Continue\r\n\r\nhttp/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200},
        {"http/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TTestRoute raw;
        raw.rawAnswer = c.answer;
        server_.SetRoute("/head", raw);
        const TFetchResult r = Fetch(Spec(L"/head"));
        if (c.status != 0) {
            EXPECT_EQ(r.failedStep, "");
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.body, "ok");
        } else {
            EXPECT_EQ(r.failedStep, "receive");
            EXPECT_EQ(r.error, kErrInvalidServerResponse);
            EXPECT_TRUE(r.headRefused);
            EXPECT_EQ(r.body, "");
        }
    }
}

// The address a request goes to, from its connection and object.
TEST(HttpRequestUrl, BuiltFromHostPortSchemeAndObject)
{
    struct TCase {
        const wchar_t* host;
        std::uint16_t port;
        bool secure;
        const wchar_t* object;
        const wchar_t* url;
    };
    // The default port leaves the scheme's own port implicit. Port 80 on https is written out,
    // while 443 on https is dropped. An empty object becomes "/", and "x" gains a leading slash.
    // An IPv6 host is bracketed once, whether or not it was given with brackets.
    const TCase cases[] = {
        {L"example.test", kDefaultPort, false, L"/a?b=1", L"http://example.test/a?b=1"},
        {L"example.test", kDefaultPort, true, L"/a", L"https://example.test/a"},
        {L"example.test", 80, true, L"/a", L"https://example.test:80/a"},
        {L"example.test", 443, true, L"/a", L"https://example.test/a"},
        {L"example.test", 8080, false, L"", L"http://example.test:8080/"},
        {L"example.test", 8080, false, L"x", L"http://example.test:8080/x"},
        {L"::1", 8080, false, L"/", L"http://[::1]:8080/"},
        {L"[::1]", kDefaultPort, false, L"/", L"http://[::1]/"},
        {L"example.test", kDefaultPort, false, L"/caf\u00e9 \"x\"", L"http://example.test/caf%C3%A9%20%22x%22"},
    };
    // One session serves all cases; a connection and request are opened and closed per case. The
    // URL is read back without anything being sent.
    HINTERNET s = Open(L"t", kAccessTypeNoProxy);
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.url));
        HINTERNET cn = Connect(s, c.host, c.port);
        ASSERT_TRUE(cn);
        // kFlagSecure alone decides between http and https; the host and port do not affect the
        // scheme.
        HINTERNET q = OpenRequest(cn, L"GET", c.object, {}, {}, c.secure ? kFlagSecure : 0u);
        ASSERT_TRUE(q);
        std::wstring url;
        ASSERT_TRUE(QueryOption(q, kOptionUrl, url));
        EXPECT_EQ(url, c.url);
        CloseHandle(q);
        CloseHandle(cn);
    }
    CloseHandle(s);
}

} // namespace
} // namespace tarvell::platform::http::testing
