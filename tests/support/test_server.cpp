/*
 * Runs an HTTP/1.1 test server on a loopback port, optionally over TLS. It can act as a plain
 * server, as an HTTP proxy with CONNECT tunnels and login challenges, or as a SOCKS5 proxy, and it
 * records every request for tests to inspect. Start binds a free port and launches AcceptLoop,
 * which starts one thread per connection; each thread builds a CConnectionServer over the server's
 * shared options, routes, handler, hit counts and mutex, and runs it until the connection ends.
 * Routes map a target to a canned answer that can inject faults on its first hits. Stop writes to
 * a pipe that every blocking poll watches, shuts the sockets down and joins all threads.
 */
#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "tests/support/base64.h"
#include "tests/support/digest_hex.h"
#include "tests/support/ntlm_login.h"

namespace tarvell::test {

namespace {

// Generated bodies repeat with a prime period, so a slice moved by a
// section's size (never a multiple of it in practice) shows up as wrong.
constexpr std::size_t kPeriod = 1048573;

// Built once on first use as a function-local static, so concurrent first calls are safe. The
// first kPeriod bytes are the top byte of each xorshift step, and the second half copies them.
const std::vector<std::uint8_t>& PatternTable()
{
    // Twice the period, so any window of up to one period is contiguous.
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(kPeriod * 2);
        std::uint32_t x = 0x9E3779B9u;
        for (std::size_t i = 0; i < kPeriod; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            t[i] = static_cast<std::uint8_t>(x >> 24);
        }
        std::memcpy(t.data() + kPeriod, t.data(), kPeriod);
        return t;
    }();
    return table;
}

// Lowers ASCII letters through unsigned char, so bytes above 127 reach tolower without undefined
// behaviour; used for case-insensitive header names.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces, tabs, CR and LF from both ends; an all-blank string gives an empty result.
std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// Reason phrases for status lines; an unlisted code still gets a well-formed line with the generic
// word Status.
const char* ReasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Accepts only decimal digits, with no sign or spaces. The 19-digit cap keeps v below 10^19, under
// the uint64 maximum of about 1.8*10^19, so it cannot overflow. Empty input is rejected, and out
// is written only on success.
bool ParseUnsigned(const std::string& s, std::uint64_t& out)
{
    if (s.empty() || s.size() > 19)
        return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    out = v;
    return true;
}

// One side of a connection, plain or TLS, with what was read past a request.
struct TIo {
    int fd = -1;
    SSL* ssl = nullptr;
    // Bytes received but not yet consumed. ReadHead, ReadLine and ReadExact all take from here
    // first, so a pipelined request, or a body that arrived together with the head, is not lost.
    std::string pending;

    // Returns the bytes read, 0 on an orderly close and a negative value on error. The TLS length
    // is capped at 2^30 because SSL_read takes an int; plain reads retry on EINTR.
    long Recv(char* buf, std::size_t n)
    {
        if (ssl) {
            int r = SSL_read(ssl, buf, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
            return r > 0 ? r : (r == 0 ? 0 : -1);
        }
        for (;;) {
            ssize_t r = ::recv(fd, buf, n, 0);
            if (r < 0 && errno == EINTR)
                continue;
            return static_cast<long>(r);
        }
    }

    // Keeps going until every byte is written, so partial writes are continued. MSG_NOSIGNAL stops
    // a closed peer from raising SIGPIPE; a TLS write that returns 0 or less ends with false.
    bool Send(const void* data, std::size_t n)
    {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            long w;
            if (ssl) {
                int r = SSL_write(ssl, p, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
                w = r > 0 ? r : -1;
            } else {
                ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
                if (r < 0 && errno == EINTR)
                    continue;
                w = static_cast<long>(r);
            }
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    bool Send(const std::string& s) { return Send(s.data(), s.size()); }

    // Reads up to and including the blank line; false on close, error or an
    // oversized head.
    bool ReadHead(std::string& head)
    {
        char buf[8192];
        for (;;) {
            std::size_t end = pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                // The head keeps its final CRLFCRLF, and Parse relies on CRLF line ends.
                head = pending.substr(0, end + 4);
                pending.erase(0, end + 4);
                return true;
            }
            // Gives up after 256 KiB without a blank line instead of buffering without limit.
            if (pending.size() > 256 * 1024)
                return false;
            long r = Recv(buf, sizeof buf);
            if (r <= 0)
                return false;
            pending.append(buf, static_cast<std::size_t>(r));
        }
    }

    // Appends exactly n bytes to out and leaves any extra in pending. out is appended to rather
    // than replaced, so chunk data builds up in one body.
    bool ReadExact(std::size_t n, std::string& out)
    {
        char buf[8192];
        while (pending.size() < n) {
            long r = Recv(buf, sizeof buf);
            if (r <= 0)
                return false;
            pending.append(buf, static_cast<std::size_t>(r));
        }
        out.append(pending, 0, n);
        pending.erase(0, n);
        return true;
    }

    // One CRLF-terminated line without its CRLF; a bare LF does not end a line, and a line over 64
    // KiB fails.
    bool ReadLine(std::string& line)
    {
        char buf[4096];
        for (;;) {
            std::size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            if (pending.size() > 64 * 1024)
                return false;
            long r = Recv(buf, sizeof buf);
            if (r <= 0)
                return false;
            pending.append(buf, static_cast<std::size_t>(r));
        }
    }
};

} // namespace

// Owns the TLS context that Start creates and frees it together with the server.
struct CTestServer::TImpl {
    SSL_CTX* ctx = nullptr;
    ~TImpl()
    {
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

// One per accepted connection, owned by threads_. Stop reads fd and peerFd to shut the sockets
// down, and done tells AcceptLoop the thread can be joined.
struct CTestServer::TConnThread {
    std::thread thread;
    int fd = -1;      // guarded by the server's mutex; -1 once closed
    int peerFd = -1;  // the target of a CONNECT tunnel
    std::atomic<bool> done{false};
};

// ------------------------------------------------------------------ gate

CTestGate::CTestGate()
{
    // On failure both ends become -1, and the destructor skips them.
    if (::pipe2(fds_, O_CLOEXEC) != 0)
        fds_[0] = fds_[1] = -1;
}

CTestGate::~CTestGate()
{
    for (int fd : fds_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void CTestGate::Release()
{
    // exchange lets only the first Release write, so the pipe holds one byte however often Release
    // is called.
    if (released_.exchange(true))
        return;
    // Never read, so the pipe stays readable: a latch for every waiter.
    char c = 1;
    [[maybe_unused]] ssize_t w = ::write(fds_[1], &c, 1);
}

// ------------------------------------------------------------------ routes

TTestRoute TTestRoute::Text(std::string body, std::string contentType)
{
    TTestRoute r;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(contentType));
    return r;
}

// The body is served from the pattern table at the requested offsets rather than stored, so sizes
// beyond memory work. ranges turns on Range handling and the Accept-Ranges header.
TTestRoute TTestRoute::Generated(std::uint64_t size, bool ranges)
{
    TTestRoute r;
    r.generatedSize = size;
    r.acceptRanges = ranges;
    r.headers.emplace_back("Content-Type", "application/octet-stream");
    return r;
}

// Only the status and Location are set; the body is empty.
TTestRoute TTestRoute::Redirect(std::string location, int status)
{
    TTestRoute r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

TTestRoute TTestRoute::Status(int status, std::string body)
{
    TTestRoute r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Case-insensitive; when a header repeats the first match wins, and a missing header gives an
// empty string, the same as an empty value.
std::string TTestRecordedRequest::GetHeader(const std::string& name) const
{
    const std::string key = Lower(name);
    for (const auto& [n, v] : headers) {
        if (Lower(n) == key)
            return v;
    }
    return {};
}

// Lets tests see duplicate headers that GetHeader hides.
std::size_t TTestRecordedRequest::CountHeader(const std::string& name) const
{
    const std::string key = Lower(name);
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return Lower(h.first) == key; }));
}

// Only the SOCKS path records a Methods header, so it separates SOCKS records, whose login is
// user:password, from HTTP ones, whose login is the raw Proxy-Authorization value. A SOCKS record
// without a login gives an empty string.
std::string TTestRecordedRequest::GetProxyLogin() const
{
    if (!HasHeader("Methods"))
        return GetHeader("Proxy-Authorization");
    return HasHeader("User") ? GetHeader("User") + ":" + GetHeader("Password") : std::string();
}

// ------------------------------------------------------------------ body

std::uint8_t CTestServer::BodyByte(std::uint64_t offset)
{
    // Byte at any absolute offset of a generated body; offset kPeriod + 5 gives the same byte as
    // offset 5.
    return PatternTable()[offset % kPeriod];
}

// Copies in pieces of at most kPeriod bytes, each contiguous thanks to the doubled table. For
// offset 1048570 and length 10, one piece reads table[1048570..1048580).
std::string CTestServer::BodySlice(std::uint64_t offset, std::size_t length)
{
    std::string out;
    out.reserve(length);
    const auto& t = PatternTable();
    while (length > 0) {
        std::size_t pos = offset % kPeriod;
        std::size_t n = std::min(length, kPeriod);
        out.append(reinterpret_cast<const char*>(t.data() + pos), n);
        offset += n;
        length -= n;
    }
    return out;
}

// Walks the data the same way as BodySlice but compares instead of copying; length 0 gives true.
bool CTestServer::CheckBody(std::uint64_t offset, const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const auto& t = PatternTable();
    while (length > 0) {
        std::size_t pos = offset % kPeriod;
        std::size_t n = std::min(length, kPeriod);
        if (std::memcmp(p, t.data() + pos, n) != 0)
            return false;
        p += n;
        offset += n;
        length -= n;
    }
    return true;
}

// ------------------------------------------------------------------ server

CTestServer::CTestServer(TTestServerOptions options)
    : options_(std::move(options)), impl_(std::make_unique<TImpl>())
{
}

CTestServer::~CTestServer()
{
    Stop();
}

// Returns false if already started or if any setup step fails. It can run again after Stop,
// because Stop resets listenFd_.
bool CTestServer::Start()
{
    if (listenFd_ >= 0)
        return false;
    // A client that leaves mid-answer must not kill the test process.
    struct sigaction old {};
    // Only the default action is replaced, so a SIGPIPE handler a test installed is left alone.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);

    // One context serves both direct TLS and TLS inside a CONNECT tunnel.
    if (options_.tls || options_.tlsInTunnel) {
        impl_->ctx = SSL_CTX_new(TLS_server_method());
        if (!impl_->ctx || SSL_CTX_use_certificate_chain_file(impl_->ctx, options_.tlsCertFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(impl_->ctx, options_.tlsKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            ERR_clear_error();
            return false;
        }
    }
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return false;
    }
    port_ = ntohs(addr.sin_port);
    listenFd_ = fd;
    // Reset so a server restarted after Stop accepts again.
    stopping_ = false;
    // Started only after listenFd_ is set, since AcceptLoop polls it.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters. stopping_ and the pipe byte wake the accept loop and every poll on the stop
// fd. The accept thread is joined so no new connection thread can appear. Sockets are then shut
// down under the mutex so blocked reads and writes return. Threads are joined outside the lock,
// because finishing threads take the mutex to close their fd.
void CTestServer::Stop()
{
    if (listenFd_ < 0)
        return;
    stopping_ = true;
    char c = 1;
    // The byte is never read, so the pipe stays readable for every waiter until it is closed.
    [[maybe_unused]] ssize_t w = ::write(stopPipe_[1], &c, 1);
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::list<std::unique_ptr<TConnThread>> threads;
    {
        std::lock_guard lock(mutex_);
        for (auto& t : threads_) {
            if (t->fd >= 0)
                ::shutdown(t->fd, SHUT_RDWR);
            if (t->peerFd >= 0)
                ::shutdown(t->peerFd, SHUT_RDWR);
        }
        // Swapping moves the threads out so they are joined without holding mutex_.
        threads.swap(threads_);
    }
    for (auto& t : threads) {
        if (t->thread.joinable())
            t->thread.join();
    }
    ::close(listenFd_);
    listenFd_ = -1;
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
}

std::string CTestServer::GetBaseUrl() const
{
    // Only direct TLS shows https; a tlsInTunnel server still reports http.
    return std::string(options_.tls ? "https" : "http") + "://" + GetAuthority();
}

std::wstring CTestServer::GetBaseUrlW() const
{
    std::string s = GetBaseUrl();
    // Widens each char by value, which is enough for the ASCII URL this builds.
    return std::wstring(s.begin(), s.end());
}

std::string CTestServer::GetAuthority() const
{
    // Always the IPv4 loopback, the address Start binds.
    return "127.0.0.1:" + std::to_string(port_);
}

void CTestServer::SetRoute(const std::string& target, TTestRoute route)
{
    std::lock_guard lock(mutex_);
    // Replaces any route already at target. Connections read routes under the same mutex, so a
    // change applies from the next lookup on.
    routes_[target] = std::move(route);
}

void CTestServer::RemoveRoute(const std::string& target)
{
    std::lock_guard lock(mutex_);
    routes_.erase(target);
}

void CTestServer::SetHandler(TTestRouteHandler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<TTestRecordedRequest> CTestServer::GetRequests() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so tests can read it while connections keep recording.
    return requests_;
}

std::size_t CTestServer::GetRequestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool CTestServer::WaitForRequestCount(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    // Wakes on each Record and each route hit, since both notify requestCv_; false if the count is
    // not reached within limit.
    return requestCv_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

std::uint32_t CTestServer::GetHits(const std::string& target) const
{
    std::lock_guard lock(mutex_);
    auto it = hits_.find(target);
    return it == hits_.end() ? 0 : it->second;
}

// Hits count lookups that matched a route, CONNECT ones included, and they are signalled on the
// same condition variable as requests.
bool CTestServer::WaitForHits(const std::string& target, std::uint32_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return requestCv_.wait_for(lock, limit, [&] {
        auto it = hits_.find(target);
        return it != hits_.end() && it->second >= count;
    });
}

void CTestServer::ClearRequests()
{
    std::lock_guard lock(mutex_);
    // Hit counts are kept, so fault attempts already used stay used.
    requests_.clear();
}

// Notifies after the lock is released, so woken waiters do not block at once on mutex_.
void CTestServer::Record(TTestRecordedRequest request)
{
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    requestCv_.notify_all();
}

// Blocks in poll on the listening socket and the stop pipe; a poll error, the stop flag or the
// pipe ends the loop.
void CTestServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || stopping_ || (fds[1].revents & POLLIN))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++connections_;
        // The lock is held for the rest of this iteration, so Stop's shutdown pass sees each new
        // thread's fd.
        std::lock_guard lock(mutex_);
        // Join finished connection threads so long runs do not pile them up.
        for (auto it = threads_.begin(); it != threads_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        // Checked under the lock: once Stop has taken threads_, a thread added now would never be
        // joined, so the socket is closed instead.
        if (stopping_) {
            ::close(fd);
            return;
        }
        auto t = std::make_unique<TConnThread>();
        // The raw pointer stays valid because its unique_ptr is erased only after the thread is
        // joined.
        TConnThread* raw = t.get();
        raw->fd = fd;
        threads_.push_back(std::move(t));
        // fd is closed under mutex_ and set to -1, so Stop never shuts down a number the system
        // has already reused. done is set last, after which the thread only returns.
        raw->thread = std::thread([this, fd, raw] {
            Serve(fd, raw);
            {
                std::lock_guard l(mutex_);
                ::close(raw->fd);
                raw->fd = -1;
            }
            raw->done = true;
        });
    }
}

// The per-connection work lives in one class so the helpers share the
// connection and the server without long argument lists.
class CConnectionServer {
public:
    // Holds references into the CTestServer for as long as the connection runs; the server
    // outlives it because Stop joins every connection thread.
    CConnectionServer(const TTestServerOptions& options, SSL_CTX* ctx, int stopFd,
                      std::atomic<bool>& stopping, std::mutex& mutex,
                      std::map<std::string, TTestRoute>& routes, const TTestRouteHandler& handler,
                      std::map<std::string, std::uint32_t>& hits, std::condition_variable& hitCv,
                      std::function<void(TTestRecordedRequest)> record, int* peerFdSlot)
        : options_(options), ctx_(ctx), stopFd_(stopFd), stopping_(stopping), mutex_(mutex),
          routes_(routes), handler_(handler), hits_(hits), hitCv_(hitCv), record_(std::move(record)),
          peerFdSlot_(peerFdSlot)
    {
    }

    // SOCKS5 mode takes over the whole connection. Otherwise direct TLS is set up first, and a
    // failed handshake drops the connection without recording anything.
    void Run(int fd)
    {
        TIo io;
        io.fd = fd;
        if (options_.socks5) {
            ServeSocks(io);
            return;
        }
        if (options_.tls) {
            if (!StartTls(io))
                return;
        }
        ServeHttp(io, false);
        EndTls(io);
    }

private:
    // Wraps the connection's socket; after a failed handshake the SSL is freed and io stays plain.
    bool StartTls(TIo& io)
    {
        io.ssl = SSL_new(ctx_);
        if (!io.ssl)
            return false;
        SSL_set_fd(io.ssl, io.fd);
        if (SSL_accept(io.ssl) != 1) {
            ERR_clear_error();
            SSL_free(io.ssl);
            io.ssl = nullptr;
            return false;
        }
        return true;
    }

    // Also clears this thread's error queue, so failures on this connection do not show up in
    // later checks.
    static void EndTls(TIo& io)
    {
        if (io.ssl) {
            SSL_free(io.ssl);
            io.ssl = nullptr;
        }
        ERR_clear_error();
    }

    // The close that follows sends a reset.
    static void Reset(TIo& io)
    {
        // Linger on with a zero timeout makes close drop unsent data and send RST instead of FIN.
        linger l{1, 0};
        ::setsockopt(io.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }

    // A raw answer, then the connection is held, ends or serves on; false:
    // it is not served further.
    bool SendRawAnswer(TIo& io, const TTestRoute& route)
    {
        // rawAnswer is sent byte for byte, so a test can send a malformed head. Keep-alive applies
        // only when neither stall nor reset is set.
        if (!io.Send(*route.rawAnswer))
            return false;
        if (route.stallAfterBody)
            Stall(io);
        else if (route.resetOnDrop)
            Reset(io);
        else if (route.rawKeepsConnection)
            return true;
        return false;
    }

    // Waits until the client leaves or the server stops.
    void Stall(TIo& io)
    {
        // Reads and discards incoming bytes so the client's writes never block; returns on close,
        // error or the stop pipe.
        char buf[4096];
        for (;;) {
            pollfd fds[2] = {{io.fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (fds[1].revents & POLLIN))
                return;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::recv(io.fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
            }
        }
    }

    // Chunked encoding wins over Content-Length when both are present. Chunk data goes into
    // req.body without its framing.
    bool ReadBody(TIo& io, TTestRecordedRequest& req)
    {
        const std::string te = Lower(req.GetHeader("Transfer-Encoding"));
        if (te.find("chunked") != std::string::npos) {
            for (;;) {
                std::string line;
                if (!io.ReadLine(line))
                    return false;
                // strtoull stops at any chunk extension, so "1a;x=y" gives 26. A line that is not
                // hex parses as 0 and ends the body as if it were the last chunk.
                std::size_t size = std::strtoull(line.c_str(), nullptr, 16);
                if (size == 0) {
                    // Trailer lines up to the blank one.
                    do {
                        if (!io.ReadLine(line))
                            return false;
                    } while (!line.empty());
                    return true;
                }
                // The ReadLine consumes the CRLF that follows the chunk data.
                if (!io.ReadExact(size, req.body) || !io.ReadLine(line))
                    return false;
            }
        }
        std::uint64_t length = 0;
        const std::string cl = Trim(req.GetHeader("Content-Length"));
        // A missing header means no body; a present but non-numeric one fails the request.
        if (!cl.empty() && !ParseUnsigned(cl, length))
            return false;
        // Bodies over 64 MiB are refused rather than buffered.
        if (length > (64u << 20))
            return false;
        return length == 0 || io.ReadExact(static_cast<std::size_t>(length), req.body);
    }

    // Splits the request line at its first and last space, so a target with spaces stays whole:
    // "GET /a b HTTP/1.1" gives the target "/a b". Header lines without a colon are skipped, and
    // repeated headers are all kept in order.
    bool Parse(const std::string& head, TTestRecordedRequest& req)
    {
        req.head = head;
        std::size_t lineEnd = head.find("\r\n");
        std::string line = head.substr(0, lineEnd);
        std::size_t s1 = line.find(' ');
        std::size_t s2 = line.rfind(' ');
        if (s1 == std::string::npos || s2 == s1)
            return false;
        req.method = line.substr(0, s1);
        req.target = line.substr(s1 + 1, s2 - s1 - 1);
        req.version = line.substr(s2 + 1);
        std::size_t pos = lineEnd + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            // Stops at the blank line that ends the head.
            if (e == std::string::npos || e == pos)
                break;
            std::string h = head.substr(pos, e - pos);
            std::size_t colon = h.find(':');
            if (colon != std::string::npos)
                req.headers.emplace_back(Trim(h.substr(0, colon)), Trim(h.substr(colon + 1)));
            pos = e + 2;
        }
        req.path = req.target;
        const std::size_t schemeEnd = req.target.find("://");
        if (schemeEnd != std::string::npos && req.target[0] != '/') {
            req.proxied = true;
            std::size_t slash = req.target.find('/', schemeEnd + 3);
            req.path = slash == std::string::npos ? "/" : req.target.substr(slash);
        }
        return true;
    }

    // With no proxyUser every request passes. Basic is compared with the exact header value.
    // proxyBasicToo also accepts Basic beside the main scheme, and a stale Digest setup refuses
    // every Digest answer, so the client keeps seeing stale=true.
    bool ProxyAuthorised(const TTestRecordedRequest& req) const
    {
        if (options_.proxyUser.empty())
            return true;
        const std::string given = Trim(req.GetHeader("Proxy-Authorization"));
        const std::string basic = "Basic " + ToBase64(options_.proxyUser + ":" + options_.proxyPassword);
        if (options_.proxyBasicToo && given == basic)
            return true;
        if (options_.proxyDigest)
            return !options_.proxyStaleDigest && DigestMatches(given, req.method);
        if (options_.proxyNtlm)
            return NtlmAnswerMatches(given, options_.proxyUser, options_.proxyPassword);
        return given == basic;
    }

    // The Digest answer (RFC 7616, MD5, qop auth) checked against the login.
    bool DigestMatches(const std::string& given, const std::string& method) const
    {
        // Parses comma-separated key=value pairs, quoted or not, into p with lowered keys; an
        // unclosed quote takes the rest of the header.
        if (given.rfind("Digest ", 0) != 0)
            return false;
        std::map<std::string, std::string> p;
        std::size_t pos = 7;
        while (pos < given.size()) {
            while (pos < given.size() && (given[pos] == ' ' || given[pos] == ','))
                ++pos;
            const std::size_t eq = given.find('=', pos);
            if (eq == std::string::npos)
                break;
            const std::string key = Lower(Trim(given.substr(pos, eq - pos)));
            std::string value;
            pos = eq + 1;
            if (pos < given.size() && given[pos] == '"') {
                const std::size_t close = given.find('"', pos + 1);
                value = given.substr(pos + 1, close == std::string::npos ? std::string::npos : close - pos - 1);
                pos = close == std::string::npos ? given.size() : close + 1;
            } else {
                const std::size_t comma = given.find(',', pos);
                value = Trim(given.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
                pos = comma == std::string::npos ? given.size() : comma;
            }
            p[key] = value;
        }
        // Only the username and the fixed nonce are compared; the uri goes into HA2 as the client
        // sent it.
        if (p["username"] != options_.proxyUser || p["nonce"] != kDigestNonce)
            return false;
        const std::string ha1 = Md5Hex(options_.proxyUser + ":" + kDigestRealm + ":" + options_.proxyPassword);
        const std::string ha2 = Md5Hex(method + ":" + p["uri"]);
        // Without qop the shorter form HA1:nonce:HA2 is used. With qop, nc, cnonce and qop join
        // the hash, matching the qop auth the challenge offers.
        const std::string expected =
            p["qop"].empty() ? Md5Hex(ha1 + ":" + kDigestNonce + ":" + ha2)
                             : Md5Hex(ha1 + ":" + kDigestNonce + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] +
                                      ":" + ha2);
        return p["response"] == expected;
    }

    static std::string Md5Hex(const std::string& text) { return DigestHex(EVP_md5(), text); }

    static constexpr const char* kDigestRealm = "clipvane-test";
    static constexpr const char* kDigestNonce = "4f2a7c1e9b";

    // NTLM's first message gets the challenge of its second round; every
    // other request gets the challenges that start a login. False when the
    // connection ends here.
    bool SendChallenge(TIo& io, const TTestRecordedRequest& req)
    {
        const std::string body = "Proxy login required";
        std::string lines;
        if (options_.proxyNtlm &&
            NtlmMessageKind(Trim(req.GetHeader("Proxy-Authorization"))) == ENtlmMessage::Negotiate) {
            lines = "Proxy-Authenticate: " + NtlmChallenge() + "\r\n";
        } else {
            // stale is flagged only when the client already answered with Digest, so a first
            // request gets a plain challenge.
            const bool stale = options_.proxyStaleDigest && req.GetHeader("Proxy-Authorization").rfind("Digest ", 0) == 0;
            // Extra challenges come before the server's own one, so a client must pick a scheme it
            // supports rather than simply the first.
            for (const std::string& other : options_.proxyOtherChallenges)
                lines += "Proxy-Authenticate: " + other + "\r\n";
            const std::string own = options_.proxyNtlm     ? std::string("NTLM")
                                    : options_.proxyDigest ? std::string("Digest realm=\"") + kDigestRealm +
                                                                 "\", nonce=\"" + kDigestNonce +
                                                                 "\", qop=\"auth\", algorithm=MD5" +
                                                                 (stale ? ", stale=true" : "")
                                                           : std::string("Basic realm=\"clipvane-test\"");
            lines += "Proxy-Authenticate: " + own + "\r\n";
            if (options_.proxyBasicToo)
                lines += "Proxy-Authenticate: Basic realm=\"clipvane-test\"\r\n";
        }
        // A 407 with a body. The result is false when the send fails, or when
        // proxyCloseAfterChallenge asks the caller to end the connection.
        return io.Send("HTTP/1.1 407 Proxy Authentication Required\r\n" + lines +
                       "Content-Type: text/plain\r\n"
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body) &&
               !options_.proxyCloseAfterChallenge;
    }

    // Finds the route and counts the hit; false when none. A request (absent
    // for CONNECT) goes to the handler first.
    bool Lookup(const std::string& target, const TTestRecordedRequest* request, TTestRoute& route,
                std::uint32_t& hit, std::string& key)
    {
        // A handler that returns true supplies route and key itself. Otherwise the exact target is
        // tried, then the target without its query, so a route at /file also answers /file?x=1.
        // Hits are counted per key, so both forms share one count.
        bool found = false;
        if (request != nullptr) {
            TTestRouteHandler handler;
            {
                std::lock_guard lock(mutex_);
                // The handler is copied under the lock and called outside it, so it may call back
                // into the server or take time without blocking other connections.
                handler = handler_;
            }
            found = handler && handler(*request, route, key);
        }
        {
            std::lock_guard lock(mutex_);
            if (!found) {
                auto it = routes_.find(target);
                if (it == routes_.end()) {
                    std::size_t q = target.find('?');
                    if (q != std::string::npos)
                        it = routes_.find(target.substr(0, q));
                }
                if (it == routes_.end())
                    return false;
                key = it->first;
                route = it->second;
            }
            // Pre-increment makes the first hit 1, the value the faultAttempts checks compare
            // against.
            hit = ++hits_[key];
        }
        hitCv_.notify_all();
        return true;
    }

    // Waits for the gate; false when the client left or the server stops.
    bool Hold(TIo& io, const CTestGate& gate)
    {
        // On a plain connection, client bytes are read into pending, so a pipelined request is
        // kept and a closed client is noticed. With TLS the raw bytes belong to the SSL object, so
        // once data shows up the client is no longer watched.
        bool watchClient = true;
        while (!gate.IsReleased()) {
            pollfd fds[3] = {{stopFd_, POLLIN, 0}, {gate.GetFd(), POLLIN, 0}, {io.fd, POLLIN, 0}};
            int r = ::poll(fds, watchClient ? 3 : 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (fds[0].revents & POLLIN))
                return false;
            if (watchClient && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[4096];
                // Peeking tells a close (0) or an error apart from data without consuming
                // anything.
                ssize_t n = ::recv(io.fd, buf, sizeof buf, MSG_PEEK);
                if (n <= 0)
                    return false;
                if (io.ssl) {
                    watchClient = false;  // TLS bytes are not ours to take
                } else {
                    n = ::recv(io.fd, buf, sizeof buf, 0);
                    if (n <= 0)
                        return false;
                    io.pending.append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        return true;
    }

    // Serves requests one after another on a keep-alive connection until the client closes, an
    // answer ends the connection or the server stops. Each request is recorded before it is
    // answered, so a test waiting on the count sees it even when the answer stalls.
    void ServeHttp(TIo& io, bool tunnelled)
    {
        while (!stopping_) {
            std::string head;
            if (!io.ReadHead(head))
                return;
            TTestRecordedRequest req;
            req.tunnelled = tunnelled;
            req.tls = io.ssl != nullptr;
            if (!Parse(head, req)) {
                io.Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
            if (req.method == "CONNECT") {
                req.proxied = true;
                // A challenged CONNECT may be asked again on the same
                // connection, as proxies allow.
                if (HandleConnect(io, std::move(req)))
                    continue;
                return;
            }
            // A request whose body could not be read is still recorded; the connection then ends
            // without an answer.
            if (!ReadBody(io, req)) {
                record_(std::move(req));
                return;
            }
            // Only absolute-form requests are checked for a proxy login; origin-form ones are
            // served directly, even on a proxy server.
            if (req.proxied && options_.proxy && !ProxyAuthorised(req)) {
                record_(req);
                if (!SendChallenge(io, req))
                    return;
                continue;
            }
            // HTTP/1.0 is always treated as close, with no keep-alive negotiation.
            const bool clientClose = Lower(req.GetHeader("Connection")) == "close" || req.version == "HTTP/1.0";
            record_(req);
            if (!Answer(io, req) || clientClose)
                return;
        }
    }

    // True when the connection stays open for another request (after a
    // challenge); the tunnel, or its refusal, ends it.
    bool HandleConnect(TIo& io, TTestRecordedRequest req)
    {
        // Without proxy mode, CONNECT is recorded and refused with 405.
        if (!options_.proxy) {
            record_(std::move(req));
            io.Send("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return false;
        }
        const std::string authority = req.target;
        const bool authorised = ProxyAuthorised(req);
        record_(req);
        if (!authorised)
            return SendChallenge(io, req);
        TTestRoute route;
        std::uint32_t hit = 0;
        std::string key;
        if (Lookup(authority, nullptr, route, hit, key)) {
            // faultAttempts 0 makes every hit faulty; otherwise only the first faultAttempts hits
            // are, so 2 makes hits 1 and 2 faulty and hit 3 normal.
            const bool faulty = route.faultAttempts == 0 || hit <= route.faultAttempts;
            if (faulty && route.stallBeforeHeaders) {
                Stall(io);
                return false;
            }
            if (faulty && route.rawAnswer)
                return SendRawAnswer(io, route);
            // A route status other than 200 refuses the tunnel whether or not the hit is faulty.
            if (route.status != 200 || (faulty && route.faultStatus)) {
                int status = faulty && route.faultStatus ? route.faultStatus : route.status;
                io.Send("HTTP/1.1 " + std::to_string(status) + " " + ReasonFor(status) +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return false;
            }
        }
        // With tlsInTunnel the server itself ends TLS inside the tunnel instead of relaying to the
        // authority, so the authority need not exist. Requests served there are marked tunnelled.
        if (options_.tlsInTunnel) {
            if (!io.Send("HTTP/1.1 200 Connection established\r\n\r\n"))
                return false;
            TIo inner;
            inner.fd = io.fd;
            if (!StartTls(inner))
                return false;
            ServeHttp(inner, true);
            EndTls(inner);
            return false;
        }
        Tunnel(io, authority);
        return false;
    }

    // The last colon splits host from port. A missing or bad port, a host off the loopback or a
    // refused connect all give 502.
    void Tunnel(TIo& io, const std::string& authority)
    {
        std::size_t colon = authority.rfind(':');
        std::string host = colon == std::string::npos ? authority : authority.substr(0, colon);
        std::uint64_t port = 0;
        const int peer = colon == std::string::npos || !ParseUnsigned(authority.substr(colon + 1), port)
                             ? -1
                             : ConnectLoopback(host, port);
        if (peer < 0) {
            io.Send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        RelayThrough(io, peer, "HTTP/1.1 200 Connection established\r\n\r\n");
    }

    // A connected socket to the target; -1 when it cannot be reached or is
    // not on the loopback: the tests never reach out.
    static int ConnectLoopback(const std::string& host, std::uint64_t port)
    {
        if (port == 0 || port > 65535 || (host != "127.0.0.1" && host != "localhost"))
            return -1;
        int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        if (peer < 0 || ::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (peer >= 0)
                ::close(peer);
            return -1;
        }
        return peer;
    }

    // Sends the grant, then relays both ways until one side leaves; closes peer.
    void RelayThrough(TIo& io, int peer, const std::string& granted)
    {
        {
            // Publishing the peer fd lets Stop shut it down and so end Relay's poll. It is cleared
            // under the same lock as the close, so Stop never touches a closed number.
            std::lock_guard lock(mutex_);
            *peerFdSlot_ = peer;
        }
        // Bytes the client sent after the CONNECT head, before the grant, are forwarded to the
        // peer first.
        if (io.Send(granted) &&
            (io.pending.empty() || ::send(peer, io.pending.data(), io.pending.size(), MSG_NOSIGNAL) > 0)) {
            Relay(io.fd, peer);
        }
        std::lock_guard lock(mutex_);
        ::close(peer);
        *peerFdSlot_ = -1;
    }

    // One SOCKS5 connection: greeting, an optional login, a CONNECT to a
    // loopback target. Recorded once the request is read (or the client left).
    void ServeSocks(TIo& io)
    {
        TTestRecordedRequest req;
        req.method = "CONNECT";
        req.proxied = true;
        std::string host;
        std::uint64_t port = 0;
        // Recorded even when incomplete, with whatever methods and login were read so far.
        const bool complete = ReadSocksRequest(io, req, host, port);
        record_(req);
        if (!complete)
            return;
        const int peer = ConnectLoopback(host, port);
        if (peer < 0) {
            io.Send(std::string("\x05\x02\x00\x01\0\0\0\0\0\0", 10));  // not allowed
            return;
        }
        RelayThrough(io, peer, std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10));
    }

    // Reads the greeting, the offered methods, an optional user and password exchange, and the
    // connect request. Methods are recorded as a comma list of decimal numbers, and the login as
    // User and Password headers. The login exchange is chosen whenever method 2 is offered, no
    // password is checked, and any other offer is answered with method 0.
    static bool ReadSocksRequest(TIo& io, TTestRecordedRequest& req, std::string& host, std::uint64_t& port)
    {
        std::string greeting, methods;
        // The first byte must be 5; the second is the count of method bytes that follow.
        if (!io.ReadExact(2, greeting) || greeting[0] != 5 || !io.ReadExact(std::uint8_t(greeting[1]), methods))
            return false;
        std::string offered;
        bool login = false;
        for (char m : methods) {
            offered += (offered.empty() ? "" : ",") + std::to_string(std::uint8_t(m));
            login = login || m == 2;
        }
        req.headers.emplace_back("Methods", offered);
        if (!io.Send(std::string(login ? "\x05\x02" : "\x05\x00", 2)))
            return false;
        if (login) {
            std::string head, user, size, password;
            // head holds the exchange's version byte, which is not checked, and the user length.
            if (!io.ReadExact(2, head) || !io.ReadExact(std::uint8_t(head[1]), user) || !io.ReadExact(1, size) ||
                !io.ReadExact(std::uint8_t(size[0]), password))
                return false;
            req.headers.emplace_back("User", user);
            req.headers.emplace_back("Password", password);
            if (!io.Send(std::string("\x01\x00", 2)))
                return false;
        }
        std::string head, address, portBytes;
        // Only version 5 with command 1 is accepted; the byte at head[2] is ignored.
        if (!io.ReadExact(4, head) || head[0] != 5 || head[1] != 1)
            return false;
        // Address type 1 is four raw bytes turned into dotted text; type 3 is a length-prefixed
        // name taken as it is.
        switch (std::uint8_t(head[3])) {
        case 1: {
            if (!io.ReadExact(4, address))
                return false;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, address.data(), text, sizeof text);
            host = text;
            break;
        }
        case 3: {
            std::string size;
            if (!io.ReadExact(1, size) || !io.ReadExact(std::uint8_t(size[0]), host))
                return false;
            break;
        }
        default: return false;  // IPv6 targets are not used by the tests
        }
        if (!io.ReadExact(2, portBytes))
            return false;
        // The port is big-endian: bytes 0x1F 0x90 give 8080.
        port = (std::uint64_t(std::uint8_t(portBytes[0])) << 8) | std::uint8_t(portBytes[1]);
        req.target = req.path = host + ":" + std::to_string(port);
        return true;
    }

    // Copies whichever side is readable to the other, writing each read in full before polling
    // again. It ends when either side closes or errors, a write fails or the stop pipe fires. It
    // works on raw sockets, so TLS bytes pass through unchanged.
    void Relay(int a, int b)
    {
        std::vector<char> buf(64 * 1024);
        for (;;) {
            pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            int r = ::poll(fds, 3, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (fds[2].revents & POLLIN))
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = ::recv(fds[i].fd, buf.data(), buf.size(), 0);
                if (n <= 0)
                    return;
                const int to = i == 0 ? b : a;
                const char* p = buf.data();
                while (n > 0) {
                    ssize_t w = ::send(to, p, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                    if (w <= 0)
                        return;
                    p += w;
                    n -= w;
                }
            }
        }
    }

    // Sends body bytes [offset, offset+length) of the route.
    bool SendBody(TIo& io, const TTestRoute& route, std::uint64_t offset, std::uint64_t length, bool chunked)
    {
        const auto& table = PatternTable();
        // Plain bodies go out in 256 KiB pieces; chunked ones use chunkSize, at least 1, as the
        // chunk size.
        std::size_t piece = chunked ? std::max<std::size_t>(route.chunkSize, 1) : 256 * 1024;
        // A slow link sends small pieces, each when its time has come.
        const auto started = std::chrono::steady_clock::now();
        std::uint64_t sent = 0;
        // A throttled link sends about fifty pieces a second: at 100000 bytes/s each piece is 2000
        // bytes.
        if (route.bytesPerSecond > 0)
            piece = std::min<std::size_t>(piece, std::max<std::uint64_t>(route.bytesPerSecond / 50, 1));
        while (length > 0) {
            if (route.bytesPerSecond > 0 && sent > 0) {
                // Each piece waits until the total sent so far is due at the given rate, counted
                // from the start, so delays do not add up. After 4000 bytes at 100000 bytes/s, the
                // next piece is due 40 ms after the start. The stop pipe cuts the wait short and
                // ends the body.
                const auto due = started + std::chrono::microseconds(sent * 1000000 / route.bytesPerSecond);
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
                if (wait.count() > 0) {
                    pollfd stop{stopFd_, POLLIN, 0};
                    if (::poll(&stop, 1, static_cast<int>(wait.count())) > 0)
                        return false;
                }
            }
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece));
            const char* data;
            if (route.generatedSize) {
                // Capping at kPeriod keeps the read inside the doubled table.
                n = std::min(n, kPeriod);
                data = reinterpret_cast<const char*>(table.data() + offset % kPeriod);
            } else {
                // Stored bodies are indexed directly, so offset plus length must stay within body.
                data = route.body.data() + offset;
            }
            if (chunked) {
                char size[32];
                // The chunk size line is in hex: 4096 bytes gives "1000".
                std::snprintf(size, sizeof size, "%zx\r\n", n);
                if (!io.Send(size, std::strlen(size)) || !io.Send(data, n) || !io.Send("\r\n", 2))
                    return false;
            } else if (!io.Send(data, n)) {
                return false;
            }
            offset += n;
            length -= n;
            sent += n;
        }
        return true;
    }

    // Answers one request; false when the connection must close.
    bool Answer(TIo& io, const TTestRecordedRequest& req)
    {
        // Picks the route, applies faults, works out the status and range, then writes the head
        // and the body. It returns true only when the connection can take another request.
        const bool head = req.method == "HEAD";
        const std::string rangeHeader = req.GetHeader("Range");
        TTestRoute route;
        std::uint32_t hit = 0;
        std::string key;
        if (!Lookup(req.path, &req, route, hit, key)) {
            const std::string body = "Not found";
            return io.Send("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + (head ? std::string() : body));
        }
        // Same rule as for CONNECT: each fault below applies only to faulty hits.
        const bool faulty = route.faultAttempts == 0 || hit <= route.faultAttempts;
        // holdUntil blocks until the gate is released, before anything is sent.
        if (faulty && route.holdUntil && !Hold(io, *route.holdUntil))
            return false;
        if (faulty && route.stallBeforeHeaders) {
            Stall(io);
            return false;
        }
        if (faulty && route.rawAnswer)
            return SendRawAnswer(io, route);
        int status = route.status;
        // A fault status clears the body and turns ranges off, so the answer is a bare status.
        if (faulty && route.faultStatus) {
            status = route.faultStatus;
            route.body.clear();
            route.generatedSize.reset();
            route.acceptRanges = false;
        }
        const std::uint64_t size = route.generatedSize ? *route.generatedSize : route.body.size();
        std::uint64_t first = 0, count = size;
        std::string contentRange;
        // Ranges apply only to 200 routes with acceptRanges. ignoreRange makes a faulty hit answer
        // the whole body with 200, as if no range had been asked.
        if (route.acceptRanges && status == 200 && !rangeHeader.empty() && !(faulty && route.ignoreRange)) {
            std::uint64_t a = 0, b = 0;
            const std::string r = Trim(rangeHeader);
            bool valid = false, suffix = false;
            // Only a single bytes= range is understood. Lists, other units and malformed values
            // fall through to a full 200 answer.
            if (r.rfind("bytes=", 0) == 0 && r.find(',') == std::string::npos) {
                const std::string plan = r.substr(6);
                const std::size_t dash = plan.find('-');
                if (dash != std::string::npos) {
                    const std::string sa = Trim(plan.substr(0, dash)), sb = Trim(plan.substr(dash + 1));
                    if (sa.empty()) {
                        // The suffix form -N asks for the last N bytes; N of 0 is invalid.
                        suffix = valid = ParseUnsigned(sb, b) && b > 0;
                    } else if (ParseUnsigned(sa, a)) {
                        if (sb.empty()) {
                            // The open form a- runs to the end; b is clamped to size-1 below.
                            b = UINT64_MAX;
                            valid = true;
                        } else {
                            valid = ParseUnsigned(sb, b) && b >= a;
                        }
                    }
                }
            }
            if (valid) {
                // For size 1000, bytes=-300 gives a=700 and b=999, and bytes=-5000 gives a=0, so
                // the whole body.
                if (suffix) {
                    a = b >= size ? 0 : size - b;
                    b = size == 0 ? 0 : size - 1;
                }
                if (size == 0 || a >= size) {
                    status = 416;
                    count = 0;
                    contentRange = faulty && route.unsatisfiedRange ? *route.unsatisfiedRange
                                                                    : "bytes */" + std::to_string(size);
                } else {
                    b = std::min(b, size - 1);
                    // rangeLimit shortens the answer below what was asked: bytes=0- with a limit
                    // of 100 gives 0-99.
                    if (faulty && route.rangeLimit > 0)
                        b = std::min(b, a + route.rangeLimit - 1);
                    status = 206;
                    first = a;
                    count = b - a + 1;
                    contentRange = "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" +
                                   (faulty && route.unknownTotal ? std::string("*") : std::to_string(size));
                }
            }
        }
        if (status == 416 || status == 204 || status == 304)
            count = 0;
        // HEAD still reports the Content-Length of the full answer but sends no body.
        const bool noBody = head || status == 204 || status == 304 || (status >= 100 && status < 200);
        const bool chunked = route.chunked && !noBody;
        bool close = route.closeAfter;
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " +
                          (route.reason.empty() ? ReasonFor(status) : route.reason) + "\r\n";
        // Route headers go out first and as given; Accept-Ranges, Content-Range, framing and
        // Connection are added after them.
        for (const auto& [n, v] : route.headers)
            out += n + ": " + v + "\r\n";
        if (route.acceptRanges)
            out += "Accept-Ranges: bytes\r\n";
        if (!contentRange.empty())
            out += "Content-Range: " + contentRange + "\r\n";
        if (chunked) {
            out += "Transfer-Encoding: chunked\r\n";
        } else if (route.contentLength) {
            std::uint64_t declared = count;
            if (faulty && route.declaredLength) {
                declared = *route.declaredLength;
                close = true;
            }
            out += "Content-Length: " + std::to_string(declared) + "\r\n";
        } else if (!noBody) {
            close = true;
        }
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        if (!io.Send(out))
            return false;
        if (noBody)
            return !close;

        std::uint64_t toSend = count;
        bool cut = false, stall = false;
        // dropAfterBytes cuts the body short and then closes or resets; stallAfterBytes sends that
        // many bytes and then holds the connection. A negative value turns either off, and the
        // stall wins only when it comes strictly before the drop point.
        if (faulty && route.dropAfterBytes >= 0 && std::uint64_t(route.dropAfterBytes) < toSend) {
            toSend = std::uint64_t(route.dropAfterBytes);
            cut = true;
        }
        if (faulty && route.stallAfterBytes >= 0 && std::uint64_t(route.stallAfterBytes) < toSend) {
            toSend = std::uint64_t(route.stallAfterBytes);
            stall = true;
            cut = false;
        }
        if (!SendBody(io, route, first, toSend, chunked))
            return false;
        // streamPastRange keeps sending pattern bytes after a 206 range, one kPeriod at a time,
        // until the client stops reading or the server stops; the connection then closes.
        if (faulty && route.streamPastRange && status == 206 && route.generatedSize && !cut && !stall) {
            // More than the range said, for as long as the client takes it.
            for (std::uint64_t at = first + toSend; !stopping_; at += kPeriod) {
                if (!SendBody(io, route, at, kPeriod, chunked))
                    return false;
            }
            return false;
        }
        if (stall) {
            Stall(io);
            return false;
        }
        if (cut) {
            if (route.resetOnDrop)
                Reset(io);
            return false;
        }
        // The closing zero chunk is skipped when the body was cut or stalled, so the client sees
        // an incomplete chunked body.
        if (chunked && !io.Send("0\r\n\r\n", 5))
            return false;
        // stallAfterBody holds the connection open after a complete body, so the client must
        // finish from the length alone.
        if (faulty && route.stallAfterBody) {
            Stall(io);
            return false;
        }
        return !close;
    }

    const TTestServerOptions& options_;
    SSL_CTX* ctx_;
    int stopFd_;
    std::atomic<bool>& stopping_;
    std::mutex& mutex_;
    std::map<std::string, TTestRoute>& routes_;
    const TTestRouteHandler& handler_;  // read only under mutex_
    std::map<std::string, std::uint32_t>& hits_;
    std::condition_variable& hitCv_;
    // Goes to Record on the CTestServer, which also wakes waiters.
    std::function<void(TTestRecordedRequest)> record_;
    // Points at this connection's TConnThread::peerFd, so Stop can shut down a tunnel's far side.
    int* peerFdSlot_;
};

// One CConnectionServer per connection, built on this thread's stack. The stop pipe's read end is
// the descriptor every blocking poll watches.
void CTestServer::Serve(int fd, TConnThread* self)
{
    CConnectionServer conn(options_, impl_->ctx, stopPipe_[0], stopping_, mutex_, routes_, handler_, hits_,
                           requestCv_, [this](TTestRecordedRequest r) { Record(std::move(r)); }, &self->peerFd);
    conn.Run(fd);
}

} // namespace tarvell::test
