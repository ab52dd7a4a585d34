#pragma once
// A loopback HTTP server for tests, run in-process.
//
// Contract
// - Start() binds 127.0.0.1 on an ephemeral port and serves on its own
//   threads: one accept thread and one thread per connection. Stop() (and the
//   destructor) closes every connection and joins every thread; a stall ends
//   at Stop too. Routes may be changed while it runs.
// - It answers by script: a route per request target ("/path?query" matched
//   first, then "/path"), 404 for the rest. As a forward proxy it takes
//   absolute-form requests (served from the same routes), CONNECT (tunnelled
//   to a loopback target, or ended here with TLS when tlsInTunnel is set) and
//   can guard both with a 407 Basic (or Digest) challenge. With socks5 set it
//   speaks SOCKS5 in place of HTTP and tunnels to loopback targets.
// - Every request is recorded with its request line and headers, so tests can
//   check what a client sent; WaitForRequestCount and WaitForHits let a test
//   wait until the server has seen a request instead of sleeping.
// - A handler (SetHandler) may choose the answer from the whole request (host,
//   target, headers) before the routes are looked at; it runs on the
//   connection's thread with no server lock held.
// - Generated bodies are a function of the byte offset (BodyByte), so any
//   slice a client got can be checked on its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvell::test {

using THeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A latch that holds answers back until the test releases it. Once released
// it stays released.
class CTestGate {
public:
    CTestGate();
    ~CTestGate();
    CTestGate(const CTestGate&) = delete;
    CTestGate& operator=(const CTestGate&) = delete;

    void Release();
    bool IsReleased() const { return released_.load(); }
    // Readable once released (for poll).
    int GetFd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
    std::atomic<bool> released_{false};
};

struct TTestRoute {
    int status = 200;
    std::string reason;                     // empty: the usual text for the status
    THeaderPairs headers;                   // sent as given, in order (Location, Set-Cookie ...)
    std::string body;                       // the body, unless generatedSize is set
    std::optional<std::uint64_t> generatedSize;  // body = BodyByte(0 .. size-1)
    bool acceptRanges = false;              // honour "Range: bytes=..." (206 / 416)
    bool contentLength = true;              // false: no length, the body ends when the connection closes
    bool chunked = false;                   // Transfer-Encoding: chunked
    std::size_t chunkSize = 4096;
    bool closeAfter = false;                // "Connection: close" after this answer
    std::uint64_t bytesPerSecond = 0;       // the body at most this fast (a slow link); 0: as fast as it goes

    // Faults. They apply to the first faultAttempts requests of this route
    // (0 = to every request); later requests are served cleanly.
    std::uint32_t faultAttempts = 0;
    int faultStatus = 0;                    // answer this status (empty body) instead
    bool ignoreRange = false;               // 200 with the whole body although a Range was asked
    std::uint64_t rangeLimit = 0;           // a 206 covering at most this many bytes (honest Content-Range)
    std::int64_t dropAfterBytes = -1;       // close the connection after this many body bytes
    bool stallBeforeHeaders = false;        // read the request, answer nothing until the client leaves
    std::shared_ptr<CTestGate> holdUntil;   // answer only once this gate is released (or end when the client leaves)
    std::int64_t stallAfterBytes = -1;      // send the headers and this many body bytes, then stall
    bool stallAfterBody = false;            // send the whole answer (a raw one too), then hold the connection until the client leaves
    std::optional<std::uint64_t> declaredLength;  // Content-Length sent in place of the true one
    std::optional<std::string> rawAnswer;   // these bytes in place of an answer (also to a CONNECT), then the connection closes (held with stallAfterBody)
    bool rawKeepsConnection = false;        // after a raw answer (one that frames its body), serve the next request on the connection
    bool resetOnDrop = false;               // a drop (or a raw answer) ends with a TCP reset, not a FIN
    bool streamPastRange = false;           // a 206 goes on sending the bytes after its range until the client leaves
    bool unknownTotal = false;              // a 206 names its total "*"
    std::optional<std::string> unsatisfiedRange;  // a 416's Content-Range in place of "bytes */size" (empty: none)

    static TTestRoute Text(std::string body, std::string contentType = "text/plain");
    static TTestRoute Generated(std::uint64_t size, bool ranges = true);
    static TTestRoute Redirect(std::string location, int status = 302);
    static TTestRoute Status(int status, std::string body = {});
};

struct TTestRecordedRequest {
    std::string method;
    std::string target;      // as sent on the request line
    std::string path;        // origin-form target (absolute-form reduced to its path)
    std::string version;
    THeaderPairs headers;    // in the order sent
    std::string head;        // request line and header lines exactly as received
    std::string body;
    bool proxied = false;    // absolute-form or CONNECT, i.e. sent to a proxy
    bool tunnelled = false;  // arrived inside a CONNECT tunnel ended here
    bool tls = false;

    // First value of a header (case-insensitive name); empty when missing.
    std::string GetHeader(const std::string& name) const;
    std::size_t CountHeader(const std::string& name) const;
    bool HasHeader(const std::string& name) const { return CountHeader(name) > 0; }
    // The login a proxy request carried: its Proxy-Authorization, or a SOCKS
    // "user:password"; empty when none.
    std::string GetProxyLogin() const;
};

// Chooses the answer to a request: true with the route and the key under
// which the request counts as a hit (for GetHits, WaitForHits and the faults'
// attempt count); false to fall back to the routes.
using TTestRouteHandler =
    std::function<bool(const TTestRecordedRequest& request, TTestRoute& route, std::string& key)>;

struct TTestServerOptions {
    bool proxy = false;          // accept absolute-form requests and CONNECT
    std::string proxyUser;       // when set, a 407 Basic challenge guards every proxied request
    std::string proxyPassword;
    bool proxyDigest = false;    // the challenge asks for Digest (MD5, qop auth) in place of Basic
    bool proxyNtlm = false;      // the challenge asks for NTLM (version 1 responses) in place of Basic
    bool proxyBasicToo = false;  // with proxyDigest or proxyNtlm: Basic is offered after the own scheme, and taken too
    bool proxyStaleDigest = false;  // with proxyDigest: every Digest answer, right or not, gets a new challenge with stale=true
    bool proxyCloseAfterChallenge = false;  // the connection ends after each whole 407, without "Connection: close"
    // Challenges offered before the proxy's own, one Proxy-Authenticate line
    // each, for schemes it never accepts ("Negotiate", "Frobnicate realm=x").
    std::vector<std::string> proxyOtherChallenges;
    bool tls = false;            // connections speak TLS (needs tlsCertFile/tlsKeyFile)
    bool tlsInTunnel = false;    // CONNECT tunnels end here with TLS and are served from the routes
    // SOCKS5 in place of HTTP: each connection is recorded as a CONNECT to
    // "host:port" with the header "Methods" (the offered methods, e.g. "0,2")
    // and, when the client offers a login (method 2, which is then chosen and
    // any login accepted), "User" and "Password".
    bool socks5 = false;
    std::string tlsCertFile;     // PEM
    std::string tlsKeyFile;      // PEM
};

class CTestServer {
public:
    explicit CTestServer(TTestServerOptions options = {});
    ~CTestServer();
    CTestServer(const CTestServer&) = delete;
    CTestServer& operator=(const CTestServer&) = delete;

    bool Start();
    void Stop();

    std::uint16_t GetPort() const { return port_; }
    // "http://127.0.0.1:<port>" (https with tls).
    std::string GetBaseUrl() const;
    std::wstring GetBaseUrlW() const;
    // "127.0.0.1:<port>", the text a proxy setting takes.
    std::string GetAuthority() const;

    void SetRoute(const std::string& target, TTestRoute route);
    void RemoveRoute(const std::string& target);
    // Replaces the handler; an empty one removes it.
    void SetHandler(TTestRouteHandler handler);

    std::vector<TTestRecordedRequest> GetRequests() const;
    std::size_t GetRequestCount() const;
    // The default wait only keeps a broken build from hanging: a sanitizer
    // build on busy cores may take minutes for a few hundred requests.
    static constexpr std::chrono::milliseconds kDefaultWaitLimit = std::chrono::seconds(120);
    // True once at least count requests were recorded; false after limit.
    // A request is recorded before its route counts the hit, so a test that
    // relies on which requests a fault hits waits for the hits instead.
    bool WaitForRequestCount(std::size_t count, std::chrono::milliseconds limit = kDefaultWaitLimit) const;
    // Requests seen for a route (or a handler's key) so far.
    std::uint32_t GetHits(const std::string& target) const;
    // True once the route (or key) has at least count hits; false after limit.
    bool WaitForHits(const std::string& target, std::uint32_t count,
                     std::chrono::milliseconds limit = kDefaultWaitLimit) const;
    void ClearRequests();
    // Connections accepted so far.
    std::uint32_t GetConnectionCount() const { return connections_.load(); }

    static std::uint8_t BodyByte(std::uint64_t offset);
    static std::string BodySlice(std::uint64_t offset, std::size_t length);
    // True when data equals BodySlice(offset, length).
    static bool CheckBody(std::uint64_t offset, const void* data, std::size_t length);

    struct TImpl;

private:
    struct TConnThread;
    void AcceptLoop();
    void Serve(int fd, TConnThread* self);
    void Record(TTestRecordedRequest request);

    TTestServerOptions options_;
    std::unique_ptr<TImpl> impl_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> connections_{0};
    std::thread acceptThread_;

    mutable std::mutex mutex_;  // routes, hits, requests, connection list
    mutable std::condition_variable requestCv_;
    std::map<std::string, TTestRoute> routes_;
    TTestRouteHandler handler_;
    std::map<std::string, std::uint32_t> hits_;
    std::vector<TTestRecordedRequest> requests_;
    std::list<std::unique_ptr<TConnThread>> threads_;
};

// A started forward proxy with these options (its login, its schemes); null
// when it cannot start.
inline std::unique_ptr<CTestServer> StartedProxy(TTestServerOptions options = {})
{
    options.proxy = true;
    auto proxy = std::make_unique<CTestServer>(std::move(options));
    return proxy->Start() ? std::move(proxy) : nullptr;
}

} // namespace tarvell::test
