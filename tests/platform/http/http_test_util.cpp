/*
 * Helpers the HTTP tests share: a temporary folder removed with its contents when the object goes
 * away, char-for-char string conversions, a header query that grows its buffer once, and Fetch.
 * Fetch walks one request through open, connect, open request, headers, send, write, receive and
 * read, stops at the first step that fails, keeps that step's name and last error, and closes
 * every handle it opened.
 */
#include "tests/platform/http/http_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

namespace tarvell::platform::http::testing {

CTempFolder::CTempFolder(const char* tag)
{
    // The folder goes under gtest's temp dir as "<tag>-XXXXXX"; mkdtemp rewrites the six X's in
    // place, and if it fails path_ stays empty, so the destructor deletes nothing.
    std::string pattern = ::testing::TempDir();
    if (!pattern.empty() && pattern.back() != '/')
        pattern += '/';
    pattern += std::string(tag) + "-XXXXXX";
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

CTempFolder::~CTempFolder()
{
    if (!path_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string Narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w)
        s += static_cast<char>(c);
    return s;
}

std::wstring Wide(const std::string& s)
{
    // One wchar_t per char with no decoding, so only ASCII comes back unchanged through Narrow.
    return std::wstring(s.begin(), s.end());
}

std::wstring QueryText(HINTERNET request, std::uint32_t infoLevel, std::uint32_t* index, std::uint32_t* error)
{
    std::vector<wchar_t> buf(8);
    std::uint32_t len = static_cast<std::uint32_t>(buf.size() * sizeof(wchar_t));
    std::uint32_t saved = index ? *index : 0;
    bool ok = QueryHeaders(request, infoLevel, nullptr, buf.data(), &len, index);
    if (!ok && GetLastError() == kErrInsufficientBuffer) {
        // The first try uses 8 wide chars; len counts bytes, and on a short buffer it holds the
        // bytes needed, e.g. 40 bytes gives 21 chars, one spare.
        buf.assign(len / sizeof(wchar_t) + 1, L'\0');
        // The index is put back so the retry reads the same header occurrence the short call was
        // asked for.
        if (index)
            *index = saved;
        ok = QueryHeaders(request, infoLevel, nullptr, buf.data(), &len, index);
    }
    if (error)
        *error = ok ? 0 : GetLastError();
    return ok ? std::wstring(buf.data(), len / sizeof(wchar_t)) : std::wstring();
}

TFetchResult Fetch(const TFetchPlan& plan)
{
    TFetchResult res;
    auto fail = [&](const char* step) {
        res.failedStep = step;
        res.error = GetLastError();
    };
    // A failed step may still leave an answer readable (a refused tunnel's).
    const auto ReadableStatus = [&](HINTERNET request) {
        std::uint32_t status = 0, len = sizeof status;
        if (QueryHeaders(request, kQueryStatusCode | kQueryFlagNumber, nullptr, &status, &len, nullptr))
            res.rawHeaders = QueryText(request, kQueryRawHeadersCrlf);
        return status;
    };
    // Session options go to Open only when the plan sets them; otherwise the three-argument form
    // is used.
    HINTERNET session = plan.session ? Open(plan.agent, plan.accessType, plan.proxy, {}, *plan.session)
                                     : Open(plan.agent, plan.accessType, plan.proxy);
    if (!session) {
        fail("open");
        return res;
    }
    if (plan.onSession)
        plan.onSession(session);
    HINTERNET connection = Connect(session, plan.host, plan.port);
    HINTERNET request = nullptr;
    if (!connection) {
        fail("connect");
    } else if (!(request = OpenRequest(connection, plan.verb, plan.object, {}, {}, plan.secure ? kFlagSecure : 0u))) {
        fail("request");
    } else if (!plan.headers.empty() && !AddRequestHeaders(request, plan.headers, kAddHeaderAdd | kAddHeaderReplace)) {
        fail("headers");
    } else {
        if (plan.onRequest)
            plan.onRequest(request);
        std::uint32_t written = 0;
        // The body's full length is announced here and sent afterwards through WriteData.
        if (!SendRequest(request, {}, nullptr, 0, plan.body.size())) {
            fail("send");
            // Even after a failure, whether the head was refused and any readable status and raw
            // headers are kept.
            res.headRefused = IsHeadRefused(request);
            res.status = ReadableStatus(request);
        } else if (!plan.body.empty() &&
                   !WriteData(request, plan.body.data(), static_cast<std::uint32_t>(plan.body.size()), &written)) {
            fail("write");
        } else if (!ReceiveResponse(request)) {
            fail("receive");
            res.headRefused = IsHeadRefused(request);
            res.status = ReadableStatus(request);
        } else {
            std::uint32_t status = 0, len = sizeof status;
            if (!QueryHeaders(request, kQueryStatusCode | kQueryFlagNumber, nullptr, &status, &len, nullptr)) {
                fail("status");
            } else {
                res.status = status;
                res.rawHeaders = QueryText(request, kQueryRawHeadersCrlf);
                QueryOption(request, kOptionUrl, res.url);
                // The body is read in chunks of at most readSize until none is available or a read
                // returns zero bytes; headersOnly skips the loop.
                std::vector<char> buf(plan.readSize);
                while (!plan.headersOnly) {
                    std::uint32_t avail = 0, got = 0;
                    if (!QueryDataAvailable(request, &avail)) {
                        fail("available");
                        break;
                    }
                    if (avail == 0)
                        break;
                    if (!ReadData(request, buf.data(), std::min<std::uint32_t>(avail, plan.readSize), &got)) {
                        fail("read");
                        break;
                    }
                    if (got == 0)
                        break;
                    res.body.append(buf.data(), got);
                }
            }
        }
    }
    // The request closes before its connection, and the session last; session is non-null here
    // because a failed Open returned above.
    if (request)
        CloseHandle(request);
    if (connection)
        CloseHandle(connection);
    CloseHandle(session);
    return res;
}

} // namespace tarvell::platform::http::testing
