#pragma once
// Answers that curl reads past on its own: a login challenge it answers
// itself (a proxy's 407 when the proxy's scheme is left to curl, a server's
// Digest 401) and a redirect, scripted as raw answers so that their framing
// can be anything, followed by the real answer.
#include <string>

#include "tests/support/malformed_framing.h"
#include "tests/support/test_server.h"

namespace tarvell::test {

// Heads without their blank line: a redirect to "/next", and challenges.
inline const char* const kRedirectHead = "HTTP/1.1 302 Found\r\nLocation: /next\r\n";
inline const char* const kProxyChallengeHead =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n";
inline const char* const kDigestChallengeHead =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"videos\", nonce=\"5e1f\", qop=\"auth\"\r\n";

// Challenges that no scheme of the request's login answers: a proxy's with
// an unknown scheme, with none, or with Negotiate alone (no ticket here),
// and a server's Basic one, for a Digest login.
inline const char* const kUnknownSchemeProxyHead =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Frobnicate realm=\"x\"\r\n";
inline const char* const kBareProxyHead = "HTTP/1.1 407 Proxy Authentication Required\r\n";
inline const char* const kNegotiateProxyHead =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n";
inline const char* const kBasicServerHead = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"videos\"\r\n";

// A whole answer whose status line is in lower case.
inline const char* const kLowerCaseAnswer = "http/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// A body in one chunk, then the last chunk with a trailer: curl passes the
// trailer line on to the header callback with no blank line after it.
inline std::string ChunkedWithTrailer(const std::string& body)
{
    std::string coded = ChunkedBody(body);
    coded.resize(coded.size() - 2); // before the blank line that ends the trailers
    return coded + "X-Trailer: 1\r\n\r\n";
}

// Answers requests without the login header (Proxy-Authorization or
// Authorization) with the raw challenge, and those with it by the route.
// After the challenge the connection is held, or serves the next request,
// as a server that keeps connections open does: curl then reads the
// challenge's body to its end, trailers too. Hits count as "challenge" and
// "answer".
inline TTestRouteHandler ChallengeThenAnswer(std::string loginHeader, std::string challenge, bool held,
                                             TTestRoute answer)
{
    return [=](const TTestRecordedRequest& request, TTestRoute& route, std::string& key) {
        if (request.HasHeader(loginHeader)) {
            route = answer;
            key = "answer";
            return true;
        }
        route = TTestRoute();
        route.rawAnswer = challenge;
        route.stallAfterBody = held;
        route.rawKeepsConnection = !held;
        key = "challenge";
        return true;
    };
}

} // namespace tarvell::test
