#include "download/http/url_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "download/http/http_headers.h"

using namespace tarvell::http;

namespace {

TEST(CrackUrl, Cases)
{
    const struct {
        const wchar_t* url;
        std::uint32_t code;
        const wchar_t* scheme;
        const wchar_t* host;
        const wchar_t* path;
        const wchar_t* extra;
        std::int32_t port;
    } cases[] = {
        {L"http://Example.COM/Watch?v=AbC#t", 0, L"http", L"example.com", L"/Watch", L"?v=AbC#t", 80},
        {L"HTTPS://host/a/b", 0, L"https", L"host", L"/a/b", L"", 443},
        {L"http://host:8080/x", 0, L"http", L"host", L"/x", L"", 8080},
        {L"https://host:80/x", 0, L"https", L"host", L"/x", L"", 80},
        {L"http://host", 0, L"http", L"host", L"", L"", 80},
        {L"http://host?q", 0, L"http", L"host", L"", L"?q", 80},
        {L"http://host:/p", 0, L"http", L"host", L"/p", L"", 80},
        {L"http://user:pw@host/p", 0, L"http", L"host", L"/p", L"", 80},
        {L"http://[::1]:9000/p", 0, L"http", L"[::1]", L"/p", L"", 9000},
        {L"http:///p", 0, L"http", L"", L"/p", L"", 80},
        {L"ftp://host/p", kErrUnrecognizedScheme, nullptr, nullptr, nullptr, nullptr, 0},
        {L"host/p", kErrUnrecognizedScheme, nullptr, nullptr, nullptr, nullptr, 0},
        {L"", kErrUnrecognizedScheme, nullptr, nullptr, nullptr, nullptr, 0},
        {L"http:/host/p", kErrInvalidUrl, nullptr, nullptr, nullptr, nullptr, 0},
        {L"http://host:99999/p", kErrInvalidUrl, nullptr, nullptr, nullptr, nullptr, 0},
        {L"http://host:8a/p", kErrInvalidUrl, nullptr, nullptr, nullptr, nullptr, 0},
        {L"http://[::1/p", kErrInvalidUrl, nullptr, nullptr, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        std::wstring scheme = L"s", host = L"h", path = L"p", extra = L"e";
        std::int32_t port = -1;
        EXPECT_EQ(CrackUrl(c.url, scheme, host, path, extra, port), c.code) << c.url;
        if (c.code == 0) {
            EXPECT_EQ(scheme, c.scheme) << c.url;
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(path, c.path) << c.url;
            EXPECT_EQ(extra, c.extra) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        } else {
            // A failure leaves the outputs as they were.
            EXPECT_EQ(scheme + host + path + extra, L"shpe") << c.url;
            EXPECT_EQ(port, -1) << c.url;
        }
    }
}

TEST(NormalizeUrl, Cases)
{
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"  ttp://a.b/c \t", L"http://a.b/c"},
        {L"http://a.b/c", L"http://a.b/c"},
        {L"tp://a", L"http://a"},
        {L"p://a", L"http://a"},
        {L"://a", L"http://a"},
        {L"//a/b", L"http://a/b"},
        {L"/a", L"http://a"},
        {L"HTTP://a.b", L"http://a.b"},
        {L"https://a.b/c?d", L"http://a.b/c?d"},
        {L"ftp://a", L"http://a"},
        {L"word:path/x", L"http://path/x"},
        {L"x:/y", L"http://y"},
        {L"a//b", L"http://b"},
        {L"www.site.com/watch", L"http://www.site.com/watch"},
        {L"", L"http://"},
        {L"   ", L"http://"},
    };
    for (const auto& c : cases) {
        std::wstring url = c.in;
        NormalizeUrl(url);
        EXPECT_EQ(url, c.out) << "in: [" << std::string(c.in, c.in + std::wcslen(c.in)) << "]";
    }
}

TEST(IsFatalNetError, Table)
{
    for (std::uint32_t code : {6u, 8u, 12004u, 12005u, 12007u, 12008u, 12012u, 12013u, 12014u, 12015u,
                               12018u, 12154u, 12165u, 12166u, 12172u, 12175u})
        EXPECT_TRUE(IsFatalNetError(code)) << code;
    for (std::uint32_t code : {0u, 5u, 87u, 12002u, 12006u, 12017u, 12029u, 12030u, 12152u, 12156u, 12150u})
        EXPECT_FALSE(IsFatalNetError(code)) << code;
}

TEST(ParseRawHeaders, StatusLineContinuationAndTrimming)
{
    CHttpHeaders h;
    ParseRawHeaders(L"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX: a\r\n  b\r\n"
                    L"Y :  spaced  \r\n\r\n",
                    &h);
    ASSERT_EQ(h.GetCount(), 3);
    std::wstring v;
    EXPECT_EQ(h.GetValue(L"Content-Type", v), 0u);
    EXPECT_EQ(v, L"text/html");
    EXPECT_EQ(h.GetValue(L"X", v), 0u);
    EXPECT_EQ(v, L"ab");
    EXPECT_EQ(h.GetValue(L"Y", v), 0u);
    EXPECT_EQ(v, L"spaced");

    CHttpHeaders g;
    ParseRawHeaders(L"  orphan continuation\nNoColon\nA: 1:2\n", &g);
    ASSERT_EQ(g.GetCount(), 1);
    EXPECT_EQ(g.GetValue(L"A", v), 0u);
    EXPECT_EQ(v, L"1:2");
    ParseRawHeaders(L"", &g);
    ParseRawHeaders(L"A: b", nullptr);
    EXPECT_EQ(g.GetCount(), 1);
}

TEST(ProxyText, Cases)
{
    const struct {
        const wchar_t* text;
        const char* host;
        std::int32_t port;
    } cases[] = {
        {L"proxy.lan:8080", "proxy.lan", 8080},
        {L"proxy.lan", "proxy.lan", 80},
        {L":3128", "", 3128},
        {L"", "", 80},
    };
    for (const auto& c : cases) {
        tarvell::web::TNetProxy p;
        ReadProxyText(c.text, p);
        EXPECT_EQ(p.host, c.host);
        EXPECT_EQ(p.port, c.port);
    }
    tarvell::web::TNetProxy p;
    ReadProxyText(L":3128", p);
    EXPECT_TRUE(p.IsInUse()); // no host but a port still counts
}

// Sets or clears the proxy variables for one test and puts them back after.
class ProxyEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* n : kNames) {
            const char* v = std::getenv(n);
            m_saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(n);
        }
    }
    void TearDown() override
    {
        for (auto& [n, v] : m_saved) {
            if (v)
                setenv(n, v->c_str(), 1);
            else
                unsetenv(n);
        }
    }
    static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                             "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(ProxyEnvironment, SystemProxyFromTheEnvironment)
{
    const struct {
        const char* value;
        const char* host;
        std::int32_t port;
        const wchar_t* user;
        const wchar_t* password;
    } cases[] = {
        {"http://127.0.0.1:3128/", "127.0.0.1", 3128, L"", L""},
        {"127.0.0.1:8080", "127.0.0.1", 8080, L"", L""},
        {"http://proxy.lan", "proxy.lan", 80, L"", L""},
        {"http://us%40r:p%3Aw@proxy.lan:3128", "proxy.lan", 3128, L"us@r", L"p:w"},
        {"http://[::1]:3128", "[::1]", 3128, L"", L""},
    };
    for (const auto& c : cases) {
        setenv("http_proxy", c.value, 1);
        tarvell::web::TNetProxy p;
        p.user = L"old";
        TResult r = 99;
        GetDefaultProxy(r, p);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(p.type, 1) << c.value;
        EXPECT_EQ(p.host, c.host) << c.value;
        EXPECT_EQ(p.port, c.port) << c.value;
        EXPECT_EQ(p.user, c.user) << c.value;
        EXPECT_EQ(p.password, c.password) << c.value;
        tarvell::web::TNetProxy q;
        GetLocalProxy(r, q);
        EXPECT_EQ(q.host, p.host);
    }
    unsetenv("http_proxy");
    setenv("https_proxy", "secure.lan:443", 1);
    tarvell::web::TNetProxy p;
    TResult r = 99;
    GetDefaultProxy(r, p);
    EXPECT_EQ(p.host, "secure.lan");

    setenv("no_proxy", " localhost,127.0.0.1 ", 1);
    EXPECT_EQ(GetSystemProxyBypass(), L"localhost,127.0.0.1");
}

TEST_F(ProxyEnvironment, NoProxyLeavesTheRecordUntouched)
{
    tarvell::web::TNetProxy p;
    p.host = "keep";
    p.port = 1;
    TResult r = 99;
    GetDefaultProxy(r, p);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(p.host, "keep");
    EXPECT_EQ(p.type, 0);
    GetLocalProxy(r, p);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(p.host, "keep");
}

// all_proxy serves when the others are unset. A value whose port is not a
// number in 1 to 65535 is passed over: all_proxy still serves the https
// addresses, and only without any usable value is there no proxy at all.
TEST_F(ProxyEnvironment, AllProxyAndBadPorts)
{
    setenv("all_proxy", "socks5://fallback.lan:1080", 1);
    tarvell::web::TNetProxy p;
    TResult r = 99;
    GetDefaultProxy(r, p);
    EXPECT_EQ(p.host, "fallback.lan");
    EXPECT_EQ(p.port, 1080);
    for (const char* bad : {"http://proxy.lan:0", "http://proxy.lan:65536", "proxy.lan:80a", "proxy.lan:"}) {
        setenv("http_proxy", bad, 1);
        setenv("all_proxy", "socks5://fallback.lan:1080", 1);
        tarvell::web::TNetProxy q;
        q.host = "keep";
        GetDefaultProxy(r, q);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(q.host, "fallback.lan") << bad;
        unsetenv("all_proxy");
        q.host = "keep";
        GetDefaultProxy(r, q);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(q.host, "keep") << bad;
    }
}

// One value the layer cannot use (an unknown kind, a bad port, a control
// character in its login) leaves the system proxy to the others: the
// record comes from the first usable variable, whichever that is.
TEST_F(ProxyEnvironment, UnusableValueIsPassedOver)
{
    struct TCase {
        const char* name;
        const char* http;
        const char* https;
        const char* all;
        std::int32_t port;  // of the record; 0: untouched
    };
    const TCase cases[] = {
        {"an unknown kind for http", "ftp://127.0.0.1:1", "http://127.0.0.1:3128", "", 3128},
        {"an unknown kind for https", "http://127.0.0.1:3128", "ftp://127.0.0.1:1", "", 3128},
        {"a line break in the user", "http://a%0d%0aX-Injected:%20yes:pw@127.0.0.1:3128", "", "http://127.0.0.1:8080",
         8080},
        {"a NUL in the password", "", "http://a:p%00w@127.0.0.1:3128", "", 0},
        {"none usable", "ftp://127.0.0.1:1", "127.0.0.1:0", "socks5://a%7f:pw@127.0.0.1:1080", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("http_proxy", c.http, 1);
        setenv("https_proxy", c.https, 1);
        setenv("all_proxy", c.all, 1);
        tarvell::web::TNetProxy p;
        p.host = "keep";
        TResult r = 99;
        GetDefaultProxy(r, p);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(p.host, c.port != 0 ? "127.0.0.1" : "keep");
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.type, c.port != 0 ? 1 : 0);
        // A control character never reaches the record's login.
        EXPECT_EQ(p.user.find_first_of(std::wstring(L"\r\n\0", 3)), std::wstring::npos);
        tarvell::web::TNetProxy q;
        GetLocalProxy(r, q);
        EXPECT_EQ(q.port, c.port);
    }
}

} // namespace

namespace {

TEST(GetAcceptLanguage, Cultures)
{
    std::wstring v = L"untouched";
    EXPECT_TRUE(GetAcceptLanguage(1033, v));
    EXPECT_EQ(v, L"en");
    EXPECT_TRUE(GetAcceptLanguage(1049, v));
    EXPECT_EQ(v, L"ru;q=0.8,en-us;q=0.5,en;q=0.3");
    EXPECT_TRUE(GetAcceptLanguage(2057, v)); // en-GB is not en-US
    EXPECT_EQ(v, L"en;q=0.8,en-us;q=0.5,en;q=0.3");
    v = L"untouched";
    EXPECT_FALSE(GetAcceptLanguage(0xFFFF, v));
    EXPECT_EQ(v, L"untouched");
}

} // namespace

namespace {

TEST(JoinCookieValues, OneHeaderOfPairs)
{
    const struct {
        std::vector<std::wstring> values;
        const wchar_t* joined;
    } cases[] = {
        {{}, L""},
        {{L"a=1"}, L"a=1"},
        {{L"a=1; Path=/; HttpOnly", L"b=2; expires=Wed, 09 Jun 2027 10:18:14 GMT; Secure"}, L"a=1; b=2"},
        {{L"a=1; b=2", L"c=3"}, L"a=1; b=2; c=3"},
        {{L"a=1", L"a=1; Domain=.x.org", L" d = 4 ;SameSite=Lax"}, L"a=1; d = 4"},
        {{L"Max-Age=5; Version=1", L"=x; flag"}, L""},
        {{L"token=ab==; Path=/"}, L"token=ab=="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinCookieValues(c.values), c.joined);
}

} // namespace
